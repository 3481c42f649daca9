#pragma once
// Lets a test that runs as root meet the file permissions an operator's
// account meets: while an object lives, the calling thread (and every thread
// it starts meanwhile, such as a worker) lacks the capabilities that let root
// open any file. For other accounts it changes nothing: they meet the
// permissions anyway.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace kelvo::test {

class WithoutFileRights {
public:
    WithoutFileRights() {
        if (::geteuid() != 0 || !Get(saved_))
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = Set(reduced);
    }
    ~WithoutFileRights() {
        if (dropped_)
            Set(saved_);
    }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

private:
    static bool Get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool Set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

} // namespace kelvo::test
