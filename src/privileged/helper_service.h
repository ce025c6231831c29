#pragma once

#include <ostream>

#include "seams/connection_closer.h"
#include "seams/endpoint_source.h"
#include "seams/process_source.h"
#include "seams/process_terminator.h"

namespace kalvoran {

// The machine's endpoint tables over the network namespaces a request chooses.
class NamespacedEndpoints {
 public:
  virtual ~NamespacedEndpoints() = default;
  virtual EndpointSource& For(const NamespaceChoice& namespaces) = 0;
};

// What the privileged helper answers from: this machine's sources, seen with its rights.
struct HelperBackend {
  NamespacedEndpoints& endpoints;
  ProcessSource& processes;
  ProcessTerminator& terminator;
  ConnectionCloser& closer;
};

// Answers requests read from `input` on `output` until `input` closes (0). A malformed or
// oversized request, or an answer that cannot be written, ends the service with one line on
// `errors` (1): whoever sends such a thing is not the window.
int ServeHelperRequests(int input, int output, HelperBackend backend, std::ostream& errors);

}  // namespace kalvoran
