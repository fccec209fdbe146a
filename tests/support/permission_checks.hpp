// SPDX-License-Identifier: MIT
// File permissions that hold for the test even when it runs as root: a
// read-only folder stays read-only for the calling thread while an
// EnforcedPermissions object lives.
//
//   EnforcedPermissions enforced;
//   if (!cannot_create_in(dir))
//       QSKIP("permission checks do not apply to this user");
//
// As root, the object takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of
// the thread's effective capabilities (they stay permitted and come back when
// the object goes); otherwise it changes nothing. Header-only, Linux.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvane::fixtures {

class EnforcedPermissions {
public:
    EnforcedPermissions()
    {
        if (::geteuid() != 0 || !get(saved_))
            return;
        __user_cap_data_struct lowered[2] = { saved_[0], saved_[1] };
        for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        lowered_ = set(lowered);
    }
    ~EnforcedPermissions()
    {
        if (lowered_)
            (void)set(saved_);
    }
    EnforcedPermissions(const EnforcedPermissions&) = delete;
    EnforcedPermissions& operator=(const EnforcedPermissions&) = delete;

private:
    static bool get(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool set(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[2] {};
    bool lowered_ = false;
};

/// True when no new file can be made in `dir` by this thread (checked by
/// trying, since access() answers for the real user's full privileges).
inline bool cannot_create_in(const std::string& dir)
{
    const std::string probe = dir + "/.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno == EACCES;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

} // namespace quorvane::fixtures
