#pragma once

#include "probe/ProbeTrace.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

// The Asio types of the probe engine, for the engine's own files only.
namespace ProbeDetail {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Every run is single-threaded on one io_context; the concrete executor type spares the
// type erasure of any_io_executor on each operation.
using Exec = asio::io_context::executor_type;
template <class T> using Task = asio::awaitable<T, Exec>;
using Socket = asio::basic_stream_socket<tcp, Exec>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Exec>;
using TlsStream = ssl::stream<Socket>;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable_t<Exec>{});

} // namespace ProbeDetail
