// A reader/writer lock under which a writer waits only for the readers already inside: a reader that comes while a
// writer waits queues behind it. A steady stream of overlapping readers, which can keep the lock shared without a
// pause, therefore never holds a writer off, as it can with std::shared_mutex (glibc lets new readers in ahead of a
// waiting writer). The price: a thread must not take it shared twice, since its second read would wait behind a
// writer that waits for its first. Usable with std::unique_lock and std::shared_lock.
#pragma once

#include <pthread.h>

namespace win::detail {

class WriterFirstLock {
public:
    WriterFirstLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    WriterFirstLock(const WriterFirstLock&) = delete;
    WriterFirstLock& operator=(const WriterFirstLock&) = delete;
    ~WriterFirstLock() { pthread_rwlock_destroy(&lock_); }

    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

}  // namespace win::detail
