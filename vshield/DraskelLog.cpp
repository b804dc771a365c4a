/*
 * Keeps each log message of the vShield client in a function-local static, so a handle is
 * constructed on the first call of its accessor and the same object is returned by reference
 * afterwards. buildCatalogue calls the accessors one after another, which fixes the construction
 * order and moves that work to start-up, ahead of the first event that needs logging. Code that
 * logs passes an accessor's result to Mox::log, with one argument for each %s in the message text.
 */
#include "vshield/DraskelLog.h"

namespace Ombrix::DraskelLog {

// The runs of blanks inside the explanations and actions are part of the catalogue's texts.

Mox::LogHandle& loginError() {
  // The language runs this construction once even if two threads make the first call together; the
  // later one waits and gets the same handle. Adjacent literals join into one string, so the
  // pieces up to each comma form a single argument.
  static Mox::LogHandle h("DRASKEL_LOGIN_ERROR", Mox::kLogError, "Login to VShield Manager failed.",
                          "This error indicates that the VM Pelvar agent could not login to VShield"
                          "       "
                          "Manager using the configured username and password.",
                          "Check the configured"
                          "       "
                          "credentials in the VM Pelvar session configuration.",
                          60, 1, 0);
  return h;
}

Mox::LogHandle& connectionFailed() {
  static Mox::LogHandle h("DRASKEL_CONNECTION_FAILED", Mox::kLogError, "Failed to connect to VShield Manager.",
                          "This error indicates that the VM Pelvar agent could not connect to VShield"
                          "       "
                          "Manager.",
                          "Check the configured URL in VM Pelvar session configuration and"
                          "       "
                          "verify network connectivity to VShield Manager.",
                          60, 1, 0);
  return h;
}

Mox::LogHandle& connectionSuccessful() {
  static Mox::LogHandle h("DRASKEL_CONNECTION_SUCCESSFUL", Mox::kLogInfo,
                          "Successfully connected to VShield Manager.",
                          " The VM Pelvar agent was able to successfully establish connection with the"
                          "         "
                          "VShield Manager",
                          Mox::NoActionRequired, 0, 1, 0);
  return h;
}

Mox::LogHandle& server() {
  static Mox::LogHandle h("DRASKEL_SERVER", Mox::kLogError,
                          "VM Pelvar detected an internal error in VShield Manager.",
                          "This error indicates that the VM Pelvar agent did not get a timely response"
                          "       "
                          "to a request of VShield Manager. Check the health of the VShield Manager"
                          "       "
                          "server.",
                          Mox::CallSupportIfPersists, 0, 1, 0);
  return h;
}

// The message holds one %s, so a log call has to supply one text argument;
// DraskelSm::processRestRequest passes the endpoint of the reply it refused.
Mox::LogHandle& restFault() {
  static Mox::LogHandle h("DRASKEL_REST_FAULT", Mox::kLogError, "The REST request %s failed.",
                          "This error indicates that the VM Pelvar agent could not complete the REST"
                          "        "
                          "request to VShield Manager.",
                          Mox::CallSupportIfPersists, 0, 1, 0);
  return h;
}

Mox::LogHandle& xmlFault() {
  static Mox::LogHandle h("DRASKEL_XML_FAULT", Mox::kLogError, "Unable to process XML from the REST request %s.",
                          "This error indicates that the VM Pelvar agent could not process the xml"
                          "        "
                          "returned from REST request of VShield Manager.",
                          Mox::CallSupportIfPersists, 0, 1, 0);
  return h;
}

Mox::LogHandle& tlsVerificationOff() {
  // Once an hour per manager URL: a heartbeat every few seconds must not flood the log.
  static Mox::LogHandle h("DRASKEL_TLS_VERIFICATION_OFF", 4,
                          "Certificate verification of VShield Manager %s is turned off.",
                          "The VShield Manager session configuration turns TLS certificate verification off, "
                          "so the agent does not authenticate the server it sends its credentials to.",
                          "Configure the CA certificate of VShield Manager and turn verification on.", 3600, 1, 0);
  return h;
}

// The returned references are dropped because the calls matter only for constructing the statics.
// A second run constructs nothing. A new accessor needs a call here too, otherwise its handle is
// built at its first use, outside this order.
void buildCatalogue() {
  loginError();
  connectionFailed();
  connectionSuccessful();
  server();
  restFault();
  xmlFault();
  tlsVerificationOff();
}

}  // namespace Ombrix::DraskelLog
