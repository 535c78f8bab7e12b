#ifndef TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_
#define TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_

// The names under which every program finds the receiver's object, the
// lock that stores take turns under, and a declared receiver's events. Windows
// has them in the session's own namespace; POSIX has the object as a file in
// the user's runtime folder (object_place.h), or where the user has none in
// the shm_open namespace, which all users share, and the lock on the object
// itself.

// Name of the receiving application's shared object, and of its file in
// the user's runtime folder.
constexpr char SharedObjectName[] = "TarvSharedValue";
// The same object in the POSIX shared-memory namespace, which wants a
// leading slash.
constexpr char PosixSharedObjectName[] = "/TarvSharedValue";
// Where the shm_open namespace lives on Linux, in which a receiver makes
// its object before giving it its name.
constexpr char SharedMemoryFolder[] = "/dev/shm";
// Where the user's runtime folder is when XDG_RUNTIME_DIR names none: this
// and the user id, as systemd-logind and pam_systemd make it.
constexpr char StandardRuntimeFolders[] = "/run/user/";
// Where another session's receiver, such as a service's, puts it on
// Windows.
constexpr char GlobalSharedObjectName[] = "Global\\TarvSharedValue";
// Windows: the mutex that forwarders take turns under.
constexpr char SharedLockName[] = "TarvSharedValueLock";
// Windows: the events of a receiver that declares itself
// (receiver_record.h): the one a forwarder sets after its store, and the
// one the receiver sets when it has taken a command.
constexpr char WakeEventName[] = "TarvSharedValueWake";
constexpr char TakenEventName[] = "TarvSharedValueTaken";

#endif  // TARVCMD_SHARED_OBJECT_OBJECT_NAMES_H_
