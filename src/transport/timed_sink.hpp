// timed_sink.hpp
//
// Private to the transport's .cpp files. The sink a connection's reader and heartbeat deliver
// to: it passes every message on to the sink given at connect and calls that sink's `wake` at
// the instants it asks for, on a timer of the connection's own I/O context, so that a sink
// waiting for time to pass needs no thread of its own.
//
// Thread safety: made on the connecting thread before the I/O thread starts; from then on used
// by the I/O thread alone. It must not outlive the I/O context (the connection's sink handles,
// which are released before the stream, are its only owners).
#pragma once

#include <memory>

#include "transport/transport_message.hpp"

namespace boost::asio {
class io_context;
}

namespace sdk_core::transport::detail {

// Wraps `sink`; the first `wake` runs as the I/O context's first job. A pending wake is
// dropped once the sink refuses a message, and with the wrapper itself.
std::shared_ptr<TransportSink> make_timed_sink(boost::asio::io_context& io, std::shared_ptr<TransportSink> sink);

}  // namespace sdk_core::transport::detail
