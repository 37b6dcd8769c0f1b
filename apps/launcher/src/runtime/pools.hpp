// The shared asynchronous runtime: a multi-threaded pool for the command tasks and the
// background tasks, and a separate pool for blocking work. Both are created on first use and
// live until the process ends.
#pragma once

#include <boost/asio/thread_pool.hpp>

namespace corvale::runtime {

boost::asio::thread_pool& tasks();
boost::asio::thread_pool& blocking();

}  // namespace corvale::runtime
