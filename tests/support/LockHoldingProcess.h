#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// A child process that takes a lock and holds it until released (or until this object goes),
// for tests of what another process's lock does to this one. The child then ends, and the
// system drops whatever it held.
class LockHoldingProcess
{
public:
    // take runs in the child: it takes the lock, keeps it (an object it never destroys) and
    // says whether it got it.
    explicit LockHoldingProcess (const std::function<bool()>& take)
    {
        if (pipe (toChild) != 0 || pipe (toParent) != 0)
            return;
        child = fork();
        if (child == 0)
        {
            char byte = take() ? 1 : 0;
            (void) write (toParent[1], &byte, 1);
            (void) read (toChild[0], &byte, 1);
            _exit (0);
        }
        char byte = 0;
        held = child > 0 && read (toParent[0], &byte, 1) == 1 && byte == 1;
    }

    ~LockHoldingProcess() { release(); }

    bool holds() const noexcept { return held; }

    void release()
    {
        if (child > 0)
        {
            const char byte = 1;
            (void) write (toChild[1], &byte, 1);
            waitpid (child, nullptr, 0);
            child = -1;
        }
        for (int* end : { &toChild[0], &toChild[1], &toParent[0], &toParent[1] })
            if (*end >= 0)
            {
                close (*end);
                *end = -1;
            }
        held = false;
    }

    LockHoldingProcess (const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator= (const LockHoldingProcess&) = delete;

private:
    int toChild[2] { -1, -1 };
    int toParent[2] { -1, -1 };
    pid_t child = -1;
    bool held = false;
};
