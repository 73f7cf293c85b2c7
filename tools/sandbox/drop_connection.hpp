#pragma once
// cpp-httplib always writes a reply once a handler returns, and it does not hand the socket to handlers.
// To let a client see a connection that closes without a single byte, the handler finds its own
// connection among the process's sockets (by the two port numbers) and shuts it down; httplib's later
// write then fails quietly and it closes the socket as usual.

namespace lm_sandbox {

// Shuts down (both directions) the TCP connection between local_port and remote_port on this process.
// Returns false when no such socket was found.
bool shutdownConnection(int local_port, int remote_port);

}  // namespace lm_sandbox
