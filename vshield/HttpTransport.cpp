#include "vshield/HttpTransport.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "mox/Exception.h"
#include "mox/Trace.h"
#include "util/Signals.h"
#include "util/UrlUtils.h"
#include "vshield/DraskelLog.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

namespace {

struct CurlCleanup {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// libcurl's global state is set up once, before the first handle, whichever thread gets there.
// With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE alone, so each calling thread blocks it itself:
// a manager that drops the connection must fail the transfer, not end the process.
void prepareThread() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  thread_local const int sigPipeBlocked = blockSigPipeInCallingThread();
  (void)sigPipeBlocked;
}

void logStatus(long status, const std::string& shownUrl) {
  switch (status) {
    case 400:
      Mox::log(DraskelLog::connectionFailed());
      break;
    case 401:
    case 403:
      Mox::log(DraskelLog::loginError());
      break;
    case 404:
      Mox::log(DraskelLog::restFault(), shownUrl);
      break;
    case 500:
    case 501:
    case 502:
    case 503:
    case 504:
      Mox::log(DraskelLog::server());
      break;
    default:
      break;
  }
}

// What a failed transfer was, in words the agent can act on; detail is libcurl's own text.
std::string transferCause(CURLcode result, long osErrno, const MemoryBuffer& buffer, const std::string& detail) {
  std::string kind;
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      kind = "timed out";
      break;
    case CURLE_COULDNT_CONNECT:
      kind = osErrno == ECONNREFUSED ? "connection refused" : "cannot connect";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      kind = "host name not resolved";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      kind = "TLS certificate not verified";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      kind = "TLS failure";
      break;
    case CURLE_FILESIZE_EXCEEDED:
      kind = "reply over the size limit of " + std::to_string(buffer.maxSize) + " bytes";
      break;
    case CURLE_WRITE_ERROR:
      if (buffer.failure == MemoryBuffer::Failure::tooLarge) {
        kind = "reply over the size limit of " + std::to_string(buffer.maxSize) + " bytes";
      } else if (buffer.failure == MemoryBuffer::Failure::outOfMemory) {
        kind = "out of memory for the reply";
      } else {
        kind = "transfer failed";
      }
      break;
    default:
      kind = "transfer failed";
      break;
  }
  return kind + ": " + detail;
}

}  // namespace

// Sets one option; a failure is an internal error named after the option.
#define OMBRIX_CURL_SET(handle, option, value) \
  MOX_ASSERT_MSG(curl_easy_setopt((handle), option, (value)) == CURLE_OK, "Set " #option " failed")

long httpGet(const HttpGetSettings& s, const Mox::String8& endpoint, MemoryBuffer& buffer, std::string* cause) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  prepareThread();
  if (cause) cause->clear();
  std::string url;
  url.reserve(s.url.size() + 1 + endpoint.size());
  url.append(s.url.view()).append("/").append(endpoint.view());
  // What traces and logs show: never the user information a configured URL may carry.
  const std::string shownUrl = withoutUserInfo(url);

  CurlHandle handle(curl_easy_init());
  CURL* h = handle.get();
  OMBRIX_CURL_SET(h, CURLOPT_SSL_VERIFYPEER, s.verifyServer ? 1L : 0L);
  OMBRIX_CURL_SET(h, CURLOPT_SSL_VERIFYHOST, s.verifyServer ? 2L : 0L);
  if (!s.caFile.empty()) OMBRIX_CURL_SET(h, CURLOPT_CAINFO, s.caFile.c_str());
  if (!s.verifyServer) Mox::log(DraskelLog::tlsVerificationOff(), withoutUserInfo(s.url.view()));
  OMBRIX_CURL_SET(h, CURLOPT_PROTOCOLS_STR, "https");
  OMBRIX_CURL_SET(h, CURLOPT_FOLLOWLOCATION, 0L);
  OMBRIX_CURL_SET(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: we run on a worker thread
  OMBRIX_CURL_SET(h, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  OMBRIX_CURL_SET(h, CURLOPT_TIMEOUT_MS, s.timeoutMs);
  // Refuses an announced over-size body before it is read; the write callback catches the rest.
  OMBRIX_CURL_SET(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(buffer.maxSize));
  OMBRIX_CURL_SET(h, CURLOPT_HTTPGET, 1L);
  MOX_TRACE(ombrixTrace(), 6, "Endpoint: " << shownUrl);
  OMBRIX_CURL_SET(h, CURLOPT_URL, url.c_str());
  MOX_TRACE(ombrixTrace(), 6, "UserName: " << s.username);
  // Separate options, so a ':' in the user name cannot split the pair.
  OMBRIX_CURL_SET(h, CURLOPT_USERNAME, s.username.c_str());
  OMBRIX_CURL_SET(h, CURLOPT_PASSWORD, s.password.c_str());
  OMBRIX_CURL_SET(h, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  OMBRIX_CURL_SET(h, CURLOPT_WRITEDATA, static_cast<void*>(&buffer));
  OMBRIX_CURL_SET(h, CURLOPT_WRITEFUNCTION, &populateMemoryCallback);
  char errorText[CURL_ERROR_SIZE] = "";
  OMBRIX_CURL_SET(h, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(h);
  MOX_TRACE(ombrixTrace(), 6, "curl_easy_perform result: " << static_cast<int>(result));
  if (result != CURLE_OK) {
    MOX_TRACE(ombrixTrace(), 0, "curl_easy_perform failed:\n" << curl_easy_strerror(result));
    MOX_TRACE(ombrixTrace(), 0, "Endpoint: " << shownUrl);
    if (cause) {
      long osErrno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
      // libcurl's error buffer says more than its code's text ("... after 500 milliseconds ...").
      // It names the host, not the credentials; should a password ever show, the words go.
      *cause = transferCause(result, osErrno, buffer, errorText[0] ? errorText : curl_easy_strerror(result));
      if (!s.password.empty() && cause->find(s.password.view()) != std::string::npos) {
        cause->erase(cause->find(':'));
      }
    }
    return kTransferFailedStatus;
  }
  MOX_TRACE(ombrixTrace(), 6, "Bytes retrieved: " << buffer.size);
  MOX_TRACE(ombrixTrace(), 7, "Retrieved: " << std::string_view(buffer.data, buffer.size) << "\n");
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) return 200;
  MOX_TRACE(ombrixTrace(), 0, "HTTP Error code: " << status);
  logStatus(status, shownUrl);
  return status;
}

}  // namespace Ombrix
