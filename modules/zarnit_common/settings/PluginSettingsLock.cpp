/*
 * Takes a POSIX record lock by polling: enter calls tryLock until it succeeds, cannot succeed or
 * runs out of time, and the outermost exit gives the lock back. The descriptor stays open between
 * attempts and while the lock is held; depth counts nested enters.
 */
#include "zarnit_common/settings/PluginSettingsLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int retryStepMs = 10;
constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

bool setLock (int descriptor, short type, bool wait)
{
    // Start and length stay zero, which for a record lock means the whole file, however long it
    // grows.
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    for (;;)
    {
        if (fcntl (descriptor, wait ? F_SETLKW : F_SETLK, &region) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
} // namespace

PluginSettingsLock::PluginSettingsLock (const juce::File& lockFile) : file (lockFile) {}

PluginSettingsLock::~PluginSettingsLock()
{
    close();
}

PluginSettingsLock::Attempt PluginSettingsLock::tryLock()
{
    if (descriptor < 0)
    {
        if (! file.getParentDirectory().createDirectory())
            return Attempt::impossible;
        // Never through a link: the lock file is this user's own, made here.
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, ownerOnly);
        if (descriptor < 0)
            return Attempt::impossible;
    }
    if (setLock (descriptor, F_WRLCK, false))
        return Attempt::locked;
    // Reads the errno left by fcntl in setLock, so no other call may come between. POSIX allows
    // either code for a lock held elsewhere.
    return errno == EACCES || errno == EAGAIN ? Attempt::held : Attempt::impossible;
}

bool PluginSettingsLock::enter (int timeoutMs)
{
    if (depth > 0)
    {
        ++depth;
        return true;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        const auto attempt = tryLock();
        if (attempt == Attempt::locked)
        {
            depth = 1;
            return true;
        }
        // The counter wraps at 32 bits, so the unsigned difference is read as signed: deadline 5
        // and now 0xfffffffb give 10 ms left.
        const auto remaining = (juce::int32) (deadline - juce::Time::getMillisecondCounter());
        if (attempt == Attempt::impossible || remaining <= 0)
        {
            // Also after a timeout, so a failed enter leaves no descriptor open.
            close();
            return false;
        }
        juce::Thread::sleep (juce::jmin (retryStepMs, remaining));
    }
}

void PluginSettingsLock::exit()
{
    if (depth == 0 || --depth > 0)
        return;
    close();
}

void PluginSettingsLock::close()
{
    if (descriptor < 0)
        return;
    setLock (descriptor, F_UNLCK, true);
    ::close (descriptor);
    descriptor = -1;
    depth = 0;
}
