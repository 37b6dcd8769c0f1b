/*
 * Coroutine semaphore, one-time event and reader-writer lock built on one suspension helper: a
 * waiting coroutine leaves its type-erased completion handler in a queue, and a release takes it
 * out under the object's mutex and resumes it after the mutex is dropped. Each primitive first
 * tries a fast path without suspending, then repeats the same check under the mutex inside the
 * suspension, because the state may change between the two. Semaphore and event state is held by
 * shared_ptr, so copies and suspended coroutines keep it alive; the lock's state is owned by the
 * lock object alone.
 */
#include "runtime/async_sync.hpp"

#include <deque>
#include <mutex>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvale::runtime {

namespace asio = boost::asio;

namespace {

// A suspended coroutine's completion handler, resumed later on its own executor.
struct Waiter {
  // Type erasure lets one queue hold handlers of any completion type.
  virtual ~Waiter() = default;
  virtual void resume() = 0;
};

template <class Handler>
struct WaiterFor final : Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void resume() override {
    // Posting instead of calling the handler resumes the coroutine later on its own executor, so
    // the woken coroutine never runs inside the releasing call.
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, std::move(handler));
  }
  Handler handler;
};

template <class Handler>
std::unique_ptr<Waiter> make_waiter(Handler&& h) {
  return std::make_unique<WaiterFor<std::decay_t<Handler>>>(std::forward<Handler>(h));
}

// Suspends the calling coroutine; `enqueue(waiter)` either resumes it at once or keeps it
// for a later release.
template <class Enqueue>
asio::awaitable<void> suspend(Enqueue enqueue) {
  // The initiation runs enqueue with the wrapped handler as the coroutine suspends; enqueue must
  // either store the waiter or resume it, or the coroutine is not resumed.
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [enqueue = std::move(enqueue)](auto handler) mutable { enqueue(make_waiter(std::move(handler))); },
      asio::use_awaitable);
}

// Called after the mutex is released, so every post happens outside the lock.
void resume_all(std::vector<std::unique_ptr<Waiter>>& ready) {
  for (auto& w : ready) w->resume();
}

}  // namespace

// ---- AsyncSemaphore ---------------------------------------------------------------------

struct AsyncSemaphore::Impl {
  std::mutex mutex;
  std::size_t available = 0;
  std::deque<std::unique_ptr<Waiter>> waiters;

  // Hands the permit to the longest waiter, or puts it back.
  void give_back() {
    std::unique_ptr<Waiter> next;
    {
      std::lock_guard guard(mutex);
      if (waiters.empty()) {
        // With nobody waiting the permit goes back to the count; when it is handed over the count
        // stays unchanged, because the woken acquirer takes the permit directly.
        ++available;
        return;
      }
      next = std::move(waiters.front());
      waiters.pop_front();
    }
    next->resume();
  }
};

void AsyncSemaphore::Permit::release() {
  // Moving owner_ out leaves it null, so a second release, or the destructor after an explicit
  // release, gives nothing back.
  if (auto owner = std::move(owner_)) owner->give_back();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : impl_(std::make_shared<Impl>()) {
  impl_->available = permits;
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() const {
  std::lock_guard guard(impl_->mutex);
  // A free permit is refused while anyone is queued, so a newcomer never overtakes the longest
  // waiter.
  if (impl_->available == 0 || !impl_->waiters.empty()) return std::nullopt;
  --impl_->available;
  return Permit(impl_);
}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() const {
  if (auto permit = try_acquire()) co_return std::move(*permit);
  std::shared_ptr<Impl> impl = impl_;
  // Only trivially destructible captures: g++ 12 may destroy a temporary of a co_await
  // expression twice. `impl` keeps the counter alive meanwhile.
  co_await suspend([impl = impl.get()](std::unique_ptr<Waiter> waiter) {
    {
      std::lock_guard guard(impl->mutex);
      if (impl->available == 0 || !impl->waiters.empty()) {
        impl->waiters.push_back(std::move(waiter));
        return;
      }
      --impl->available;
    }
    // Reached when a permit came free between try_acquire and suspension; the count was already
    // decremented above.
    waiter->resume();
  });
  // Resumed by a release that handed its permit over, or by the check above.
  co_return Permit(std::move(impl));
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->available;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->waiters.size();
}

// ---- AsyncEvent -------------------------------------------------------------------------

struct AsyncEvent::Impl {
  std::mutex mutex;
  bool set = false;
  std::vector<std::unique_ptr<Waiter>> waiters;
};

AsyncEvent::AsyncEvent() : impl_(std::make_shared<Impl>()) {}

void AsyncEvent::set() const {
  std::vector<std::unique_ptr<Waiter>> ready;
  {
    std::lock_guard guard(impl_->mutex);
    // A second set finds the flag true and returns, so waiters are resumed once.
    if (impl_->set) return;
    impl_->set = true;
    // Swapping the waiters out lets them be resumed after the mutex is released.
    ready.swap(impl_->waiters);
  }
  resume_all(ready);
}

bool AsyncEvent::is_set() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->set;
}

asio::awaitable<void> AsyncEvent::wait() const {
  if (is_set()) co_return;
  std::shared_ptr<Impl> impl = impl_;  // kept alive while suspended
  co_await suspend([impl = impl.get()](std::unique_ptr<Waiter> waiter) {
    {
      std::lock_guard guard(impl->mutex);
      // The check is repeated under the mutex: a set between is_set and this point has already
      // emptied the queue, so a waiter added then would never be resumed.
      if (!impl->set) {
        impl->waiters.push_back(std::move(waiter));
        return;
      }
    }
    waiter->resume();
  });
}

// ---- AsyncRwLock ------------------------------------------------------------------------

struct AsyncRwLock::Impl {
  struct Queued {
    bool exclusive = false;
    std::unique_ptr<Waiter> waiter;
  };
  std::mutex mutex;
  std::size_t readers = 0;
  bool writer = false;
  std::deque<Queued> queue;

  // Under the mutex: lets in the waiters at the front that may enter now, in order.
  std::vector<std::unique_ptr<Waiter>> admit() {
    std::vector<std::unique_ptr<Waiter>> ready;
    // Admits in queue order: a run of shared waiters enters together, an exclusive one only when
    // no reader remains, and the loop stops at a writer so nobody behind it passes. Example:
    // readers 0 and queue [shared, shared, exclusive, shared] admits the two shared waiters and
    // stops; the last shared waiter stays queued behind the writer.
    while (!queue.empty() && !writer) {
      Queued& front = queue.front();
      if (front.exclusive) {
        if (readers > 0) break;
        writer = true;
      } else {
        ++readers;
      }
      ready.push_back(std::move(front.waiter));
      queue.pop_front();
    }
    return ready;
  }
};

AsyncRwLock::AsyncRwLock() : impl_(std::make_unique<Impl>()) {}
AsyncRwLock::~AsyncRwLock() = default;

bool AsyncRwLock::try_lock_shared() {
  std::lock_guard guard(impl_->mutex);
  // A non-empty queue refuses new readers, so a waiting writer is not starved by a stream of
  // readers.
  if (impl_->writer || !impl_->queue.empty()) return false;
  ++impl_->readers;
  return true;
}

asio::awaitable<void> AsyncRwLock::lock_shared() {
  if (try_lock_shared()) co_return;
  // A raw pointer: the lock object must outlive every coroutine suspended on it.
  Impl* impl = impl_.get();
  co_await suspend([impl](std::unique_ptr<Waiter> waiter) {
    {
      std::lock_guard guard(impl->mutex);
      if (impl->writer || !impl->queue.empty()) {
        impl->queue.push_back({false, std::move(waiter)});
        return;
      }
      ++impl->readers;
    }
    waiter->resume();
  });
}

asio::awaitable<void> AsyncRwLock::lock() {
  Impl* impl = impl_.get();
  {
    std::lock_guard guard(impl->mutex);
    // The fast path also requires an empty queue, so an arriving writer queues behind earlier
    // waiters.
    if (!impl->writer && impl->readers == 0 && impl->queue.empty()) {
      impl->writer = true;
      co_return;
    }
  }
  co_await suspend([impl](std::unique_ptr<Waiter> waiter) {
    {
      std::lock_guard guard(impl->mutex);
      if (impl->writer || impl->readers > 0 || !impl->queue.empty()) {
        impl->queue.push_back({true, std::move(waiter)});
        return;
      }
      impl->writer = true;
    }
    waiter->resume();
  });
}

void AsyncRwLock::unlock_shared() {
  std::vector<std::unique_ptr<Waiter>> ready;
  {
    std::lock_guard guard(impl_->mutex);
    // Only the last reader leaving can let a queued writer in, so admit runs only when the count
    // reaches zero.
    if (--impl_->readers == 0) ready = impl_->admit();
  }
  resume_all(ready);
}

void AsyncRwLock::unlock() {
  std::vector<std::unique_ptr<Waiter>> ready;
  {
    std::lock_guard guard(impl_->mutex);
    // Clearing the writer flag before admit lets the front of the queue enter: a run of readers or
    // the next writer.
    impl_->writer = false;
    ready = impl_->admit();
  }
  resume_all(ready);
}

}  // namespace corvale::runtime
