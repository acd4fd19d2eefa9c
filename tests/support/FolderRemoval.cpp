// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FolderRemoval.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Named, not anonymous: a unity batch shares one anonymous namespace among its sources.
namespace FolderRemovalDetail {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Deeper than any folder the tests make; bounds the stack a removal takes (a page a level).
constexpr int deepestFolder = 64;
// How long a stop waits for the other threads to park: one that blocks the signal never does.
constexpr long parkingBoundNs = 2'000'000'000;
constexpr int mostThreads = 1024;

// What the signal handler and the watcher share, set before the handlers are installed (one
// FolderRemoval a process).
int wakeRead = -1;
int wakeWrite = -1;
pid_t owner = 0;
char folderPath[PATH_MAX];
volatile sig_atomic_t noted = 0;
bool taken[NSIG] = {};
std::atomic<int> parkedThreads{0};
pid_t signalledThreads[mostThreads];

void onStop(int number)
{
    const int savedErrno = errno;
    if (getpid() != owner) {
        // A process forked from the program ends by the signal, once this handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(number, &fallback, nullptr);
        raise(number);
    } else {
        if (noted == 0)
            noted = number;
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

void onPark(int)
{
    parkedThreads.fetch_add(1);
    for (;;)
        pause();
}

long nanosecondsSince(const timespec &start)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

struct FolderEntry
{
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

// Calls `each` with the name of every entry of the open folder but "." and "..", read from its
// start; the number of them.
template<typename Each>
int forEachEntry(int folder, Each each)
{
    alignas(FolderEntry) char buffer[4096];
    int count = 0;
    lseek(folder, 0, SEEK_SET);
    for (;;) {
        const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got <= 0)
            return count;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const FolderEntry *>(buffer + at);
            at += entry->length;
            const char *name = entry->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            ++count;
            each(name);
        }
    }
}

// Removes `name` in the open folder `parent`, and everything below it.
bool removeAt(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return true;
    if ((errno != EISDIR && errno != EPERM) || depth > deepestFolder)
        return false;
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == EACCES && fchmodat(parent, name, S_IRWXU, 0) == 0)
        folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    // A folder a test left without write permission would keep its files.
    fchmod(folder, S_IRWXU);
    // An entry removed while the folder is read may make the read skip another: read it again until
    // it is empty, or nothing more goes.
    for (int pass = 0; pass < 8; ++pass) {
        if (forEachEntry(folder, [&](const char *entry) { removeAt(folder, entry, depth + 1); }) == 0)
            break;
    }
    close(folder);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// A real-time signal nothing in the program uses (at its default action), to park threads with.
int unusedSignal()
{
    for (int number = SIGRTMAX; number >= SIGRTMIN; --number) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL)
            return number;
    }
    return 0;
}

// Parks every other thread of the program in a handler, those it starts meanwhile too, so that
// none writes into the folder (or makes it again) while it goes.
void holdOtherThreadsStill()
{
    const int park = unusedSignal();
    struct sigaction parking {};
    parking.sa_handler = onPark;
    sigfillset(&parking.sa_mask);
    if (park == 0 || sigaction(park, &parking, nullptr) != 0)
        return;
    const auto me = static_cast<pid_t>(syscall(SYS_gettid));
    int signalled = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tasks < 0)
            return;
        int found = 0;
        forEachEntry(tasks, [&](const char *name) {
            pid_t thread = 0;
            for (const char *digit = name; *digit >= '0' && *digit <= '9'; ++digit)
                thread = thread * 10 + (*digit - '0');
            if (thread <= 0 || thread == me || signalled >= mostThreads)
                return;
            for (int i = 0; i < signalled; ++i) {
                if (signalledThreads[i] == thread)
                    return;
            }
            if (syscall(SYS_tgkill, owner, thread, park) == 0) {
                signalledThreads[signalled++] = thread;
                ++found;
            }
        });
        close(tasks);
        if (found == 0)
            return;
        while (parkedThreads.load() < signalled && nanosecondsSince(start) < parkingBoundNs) {
            const timespec moment{0, 1'000'000};
            nanosleep(&moment, nullptr);
        }
        if (nanosecondsSince(start) >= parkingBoundNs)
            return;
    }
}

[[noreturn]] void endBy(int number)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number); // not reached: the signal's default action ends the program
}

// The watcher: waits for a stop signal, or for the program's own end (a 0).
void watch()
{
    unsigned char byte = 0;
    ssize_t got = 0;
    do {
        got = read(wakeRead, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1 || byte == 0)
        return;
    holdOtherThreadsStill();
    FolderRemoval::removeTree(folderPath);
    endBy(byte);
}

} // namespace FolderRemovalDetail

FolderRemoval::FolderRemoval(QByteArray folder)
    : m_folder(std::move(folder))
{
    int ends[2];
    if (m_folder.size() >= PATH_MAX || pipe2(ends, O_CLOEXEC) != 0)
        return; // removed at the program's own end only
    std::memcpy(FolderRemovalDetail::folderPath, m_folder.constData(), size_t(m_folder.size()) + 1);
    FolderRemovalDetail::owner = getpid();
    FolderRemovalDetail::wakeRead = ends[0];
    FolderRemovalDetail::wakeWrite = ends[1];
    m_watcher = std::thread(FolderRemovalDetail::watch);
    for (const int number : FolderRemovalDetail::stopSignals) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction stop {};
        stop.sa_handler = FolderRemovalDetail::onStop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART;
        FolderRemovalDetail::taken[number] = sigaction(number, &stop, nullptr) == 0;
    }
}

FolderRemoval::~FolderRemoval()
{
    removeNow();
}

bool FolderRemoval::removeNow()
{
    if (m_removed)
        return true;
    m_removed = true;
    if (m_watcher.joinable()) {
        // A stop signal's byte may come first: the watcher then removes the folder and ends the
        // program.
        const unsigned char programEnds = 0;
        [[maybe_unused]] const ssize_t written = write(FolderRemovalDetail::wakeWrite, &programEnds, 1);
        m_watcher.join();
    }
    const bool removed = removeTree(m_folder.constData());
    for (const int number : FolderRemovalDetail::stopSignals) {
        if (!FolderRemovalDetail::taken[number])
            continue;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(number, &fallback, nullptr);
        FolderRemovalDetail::taken[number] = false;
    }
    // A stop that came while the folder went ends the program now.
    if (FolderRemovalDetail::noted != 0)
        FolderRemovalDetail::endBy(FolderRemovalDetail::noted);
    if (FolderRemovalDetail::wakeRead >= 0) {
        const int ends[] = {FolderRemovalDetail::wakeRead, FolderRemovalDetail::wakeWrite};
        FolderRemovalDetail::wakeRead = FolderRemovalDetail::wakeWrite = -1;
        close(ends[0]);
        close(ends[1]);
    }
    return removed;
}

bool FolderRemoval::removeTree(const char *path)
{
    return FolderRemovalDetail::removeAt(AT_FDCWD, path, 0);
}
