// Waiting primitives for coroutines on the shared runtime: a counting semaphore, a one-time
// signal and a reader-writer lock. Waiting suspends the coroutine (no thread blocks, nothing
// spins); a release hands the permit or the lock to the longest waiter and resumes it on its own
// executor. The semaphore and the lock are fair (first come, first served); none is ever closed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace corvale::runtime {

// A shared counting semaphore: copies are handles to the same counter.
class AsyncSemaphore {
 public:
  struct Impl;

  // One permit, given back when the permit is destroyed or released.
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<Impl> owner) : owner_(std::move(owner)) {}
    Permit(Permit&& o) noexcept : owner_(std::move(o.owner_)) {}
    Permit& operator=(Permit&& o) noexcept {
      if (this != &o) {
        release();
        owner_ = std::move(o.owner_);
      }
      return *this;
    }
    ~Permit() { release(); }
    void release();
    bool held() const { return owner_ != nullptr; }

   private:
    std::shared_ptr<Impl> owner_;
  };

  explicit AsyncSemaphore(std::size_t permits);

  // Waits until a permit is free.
  boost::asio::awaitable<Permit> acquire() const;
  // A permit when one is free and nobody is waiting for one, else none.
  std::optional<Permit> try_acquire() const;

  std::size_t available() const;  // permits free right now
  std::size_t waiting() const;    // acquirers suspended right now

 private:
  std::shared_ptr<Impl> impl_;
};

// A one-time signal: waiting ends once it is set, at once for those who wait after that.
// Copies are handles to the same signal.
class AsyncEvent {
 public:
  struct Impl;

  AsyncEvent();
  // Resumes every waiter; later calls do nothing.
  void set() const;
  bool is_set() const;
  boost::asio::awaitable<void> wait() const;

 private:
  std::shared_ptr<Impl> impl_;
};

// A reader-writer lock: any number of readers or one writer. A writer that waits keeps new
// readers out until it has had its turn.
class AsyncRwLock {
 public:
  AsyncRwLock();
  ~AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  boost::asio::awaitable<void> lock_shared();
  boost::asio::awaitable<void> lock();
  // Without waiting: false when a writer holds or waits for the lock.
  bool try_lock_shared();
  void unlock_shared();
  void unlock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A value that is read and written only under its AsyncRwLock. Guards release the lock when
// they go; hold one only for a short step, never across a co_await.
template <class T>
class AsyncShared {
 public:
  template <class... A>
  explicit AsyncShared(A&&... args) : value_(std::forward<A>(args)...) {}

  template <class V, bool exclusive>
  class Guard {
   public:
    Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)), value_(o.value_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      if constexpr (exclusive) lock_->unlock();
      else lock_->unlock_shared();
    }
    V& operator*() const { return *value_; }
    V* operator->() const { return value_; }

   private:
    friend class AsyncShared;
    Guard(AsyncRwLock* lock, V* value) : lock_(lock), value_(value) {}
    AsyncRwLock* lock_;
    V* value_;
  };
  using ReadGuard = Guard<const T, false>;
  using WriteGuard = Guard<T, true>;

  boost::asio::awaitable<ReadGuard> read() {
    co_await lock_.lock_shared();
    co_return ReadGuard(&lock_, &value_);
  }
  boost::asio::awaitable<WriteGuard> write() {
    co_await lock_.lock();
    co_return WriteGuard(&lock_, &value_);
  }
  std::optional<ReadGuard> try_read() {
    if (!lock_.try_lock_shared()) return std::nullopt;
    return ReadGuard(&lock_, &value_);
  }

 private:
  AsyncRwLock lock_;
  T value_;
};

}  // namespace corvale::runtime
