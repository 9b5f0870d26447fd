#pragma once
// Lock rules written into declarations, checked by Clang's thread-safety
// analysis (scripts/thread-safety.sh). Other compilers see nothing.

#if defined(__clang__)
#define ZK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZK_THREAD_ANNOTATION(x)
#endif

// A type that is a lock; the name shows in the analysis' messages.
#define CAPABILITY(name) ZK_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY ZK_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the lock is held.
#define GUARDED_BY(lock) ZK_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is used only while the lock is held.
#define PT_GUARDED_BY(lock) ZK_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller holds the locks.
#define REQUIRES(...) ZK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the locks (the function takes them).
#define EXCLUDES(...) ZK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the locks and returns holding them.
#define ACQUIRE(...) ZK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function lets go of the locks.
#define RELEASE(...) ZK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns true.
#define TRY_ACQUIRE(...) ZK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(lock) ZK_THREAD_ANNOTATION(lock_returned(lock))
// The function is not checked: its locking is beyond what the analysis follows.
#define NO_THREAD_SAFETY_ANALYSIS ZK_THREAD_ANNOTATION(no_thread_safety_analysis)
