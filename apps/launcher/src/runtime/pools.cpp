#include "runtime/pools.hpp"

#include <algorithm>
#include <thread>

namespace corvale::runtime {

boost::asio::thread_pool& tasks() {
  static auto* pool =
      new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;  // never destroyed: tasks end with the process
}

boost::asio::thread_pool& blocking() {
  static auto* pool = new boost::asio::thread_pool(16);
  return *pool;
}

}  // namespace corvale::runtime
