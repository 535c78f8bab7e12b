#ifndef TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_

// The names under which every program finds the receiver's object and
// the lock that stores take turns under. Windows has them in the session's
// own namespace; POSIX has the object in the shm_open namespace, which all
// users share, and the lock on the object itself.

// Name of the receiving application's shared object.
constexpr char SharedObjectName[] = "TarvSharedValue";
// The same object in the POSIX shared-memory namespace, which wants a
// leading slash.
constexpr char PosixSharedObjectName[] = "/TarvSharedValue";
// Where another session's receiver, such as a service's, puts it on
// Windows.
constexpr char GlobalSharedObjectName[] = "Global\\TarvSharedValue";
// Windows: the mutex that forwarders take turns under.
constexpr char SharedLockName[] = "TarvSharedValueLock";

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_
