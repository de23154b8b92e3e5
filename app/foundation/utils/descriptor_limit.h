#pragma once
// The process's limit of open descriptors.

namespace gp {

// Raises the soft limit of open descriptors to the hard one, so that a burst of connections
// (the server's, the hellos that peers' datagrams start) does not fail at the common soft
// limit of 1,024 while the system allows far more. Logs a failure; never throws.
void raiseDescriptorLimit();

} // namespace gp
