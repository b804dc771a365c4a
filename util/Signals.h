#pragma once
// Signal set-up shared by the threads that talk to servers.

namespace Ombrix {

// Blocks SIGPIPE in the calling thread, so that a write to a connection the peer has closed fails
// with EPIPE instead of ending the process: OpenSSL writes with write(), which the no-signal flag
// of socket sends does not cover. Every thread that makes network calls runs it once; other
// threads keep their mask. Returns 0 or the pthread_sigmask error.
int blockSigPipeInCallingThread() noexcept;

}  // namespace Ombrix
