// The networked demo checks. Demo processes are started headless, watched
// through their logs and ended (SIGTERM, which ends the main loop as
// closing the window does) once their logs show what the check needs: no
// process runs a count of frames that races another one, so a slow or busy
// machine, or a client that starts late, changes only how long a check
// takes.
//
//   demo_net_check <demo> <udp|loop|reconnect> <folder> [client delay, s]
//
// udp: a server on a reserved port (test_ports.h); once it runs its main
// loop, a second server on the same port, which must say it can not host,
// and a client that connects, asks for server information, pings 127.0.0.1
// and exchanges positions with the server both ways, reliably and
// unreliably. loop: one process runs a server and a client over the
// loopback driver. reconnect: once the client has connected, its server
// ends without a goodbye and a new one takes the port; the new one resets
// the client, which connects to it again.
// With a delay the client's demo starts that many seconds late, behind a
// shell that sleeps first (as on a slow machine).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "test_ports.h"

namespace {

typedef std::chrono::steady_clock tClock;

// One demo process and what its log has said so far.
struct tDemo
{
    explicit tDemo(const char* folder) : name(folder) {}
    std::string name;     // its folder under the check's
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
    size_t logRead = 0;   // bytes of debug.log read
    std::string partial;  // a line not finished yet
    std::vector<std::string> lines;
};

std::string g_demo, g_folder;
tClock::time_point g_start;
std::vector<tDemo*> g_demos;

double Seconds()
{
    return std::chrono::duration<double>(tClock::now() - g_start).count();
}

// The file from byte from on ("" when it can not be read).
std::string ReadFile(const std::string& path, size_t from = 0)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(std::streamoff(from)))
        return "";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines the demo's log gained since the last look.
void ReadLog(tDemo& d)
{
    std::string more = ReadFile(g_folder + "/" + d.name + "/debug.log", d.logRead);
    d.logRead += more.size();
    d.partial += more;
    size_t start = 0;
    for (size_t end; (end = d.partial.find('\n', start)) != std::string::npos; start = end + 1)
        d.lines.push_back(d.partial.substr(start, end - start));
    d.partial.erase(0, start);
}

// The first line at or after from that holds text, or -1.
int Find(const tDemo& d, const std::string& text, int from = 0)
{
    for (size_t i = size_t(from < 0 ? 0 : from); i < d.lines.size(); ++i)
        if (d.lines[i].find(text) != std::string::npos)
            return int(i);
    return -1;
}

bool Has(const tDemo& d, const std::string& text)
{
    return Find(d, text) >= 0;
}

// Starts the demo in its own folder with args, standard output and error
// going to out.txt there; with a delay a shell sleeps before it.
void Start(tDemo& d, const std::vector<std::string>& args, int delay = 0)
{
    const std::string folder = g_folder + "/" + d.name;
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> command;
    if (delay > 0)
        command = {"sh", "-c", "sleep " + std::to_string(delay) + "; exec \"$0\" \"$@\""};
    command.push_back(g_demo);
    command.insert(command.end(), args.begin(), args.end());
    fflush(stdout);
    d.pid = fork();
    if (d.pid == 0)
    {
        // A check that dies takes its demos with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        unsetenv("TARVIK_D3D8");
        std::vector<char*> argv;
        for (std::string& a : command)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        fprintf(stderr, "can not run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    printf("%6.1f s: %s started%s\n", Seconds(), d.name.c_str(),
           delay > 0 ? (" (the demo " + std::to_string(delay) + " s late)").c_str() : "");
    g_demos.push_back(&d);
}

void Reap(tDemo& d)
{
    if (d.ended || d.pid <= 0)
        return;
    int status = 0;
    if (waitpid(d.pid, &status, WNOHANG) == d.pid)
    {
        d.ended = true;
        d.status = status;
        printf("%6.1f s: %s ended (%s %d)\n", Seconds(), d.name.c_str(), WIFEXITED(status) ? "exit" : "signal",
               WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
}

void ReadAll()
{
    for (tDemo* d : g_demos)
    {
        Reap(*d);
        ReadLog(*d);
    }
}

[[noreturn]] void Fail(const std::string& why)
{
    ReadAll();
    printf("%6.1f s: FAILED: %s\n", Seconds(), why.c_str());
    for (tDemo* d : g_demos)
    {
        if (!d->ended && d->pid > 0)
            kill(d->pid, SIGKILL);
        const size_t from = d->lines.size() > 200 ? d->lines.size() - 200 : 0;
        printf("\n--- %s: the last %zu of %zu lines of debug.log:\n", d->name.c_str(), d->lines.size() - from,
               d->lines.size());
        for (size_t i = from; i < d->lines.size(); ++i)
            printf("%s\n", d->lines[i].c_str());
        std::string out = ReadFile(g_folder + "/" + d->name + "/out.txt");
        if (out.size() > 8000)
            out = "..." + out.substr(out.size() - 8000);
        printf("--- %s: out.txt:\n%s\n", d->name.c_str(), out.c_str());
    }
    exit(1);
}

// Waits until done() holds as the logs grow; fails when one of the demos
// in live ends first, when failed() holds, or after seconds.
void WaitUntil(const std::string& what, const std::function<bool()>& done, const std::vector<tDemo*>& live,
               double seconds, const std::function<bool()>& failed = nullptr)
{
    const double until = Seconds() + seconds;
    for (;;)
    {
        ReadAll();
        if (done())
        {
            printf("%6.1f s: %s\n", Seconds(), what.c_str());
            return;
        }
        if (failed && failed())
            Fail("before " + what + ", a log says it will not happen");
        for (tDemo* d : live)
            if (d->ended)
                Fail(d->name + " ended before " + what);
        if (Seconds() > until)
            Fail("waited " + std::to_string(int(seconds)) + " s for: " + what);
        usleep(100000);
    }
}

// Ends the demo as closing its window does; it must end well.
void End(tDemo& d)
{
    if (!d.ended)
    {
        kill(d.pid, SIGTERM);
        WaitUntil(d.name + " has ended", [&] { return d.ended; }, {}, 240);
    }
    if (!WIFEXITED(d.status) || WEXITSTATUS(d.status) != 0)
        Fail(d.name + " did not end well");
}

// Every pattern is found in the demo's log.
void Expect(const tDemo& d, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns)
    {
        const std::regex re(pattern);
        bool found = false;
        for (const std::string& line : d.lines)
            if ((found = std::regex_search(line, re)))
                break;
        if (!found)
            Fail(d.name + "'s log lacks '" + pattern + "'");
    }
}

// Sixty frames a second in a network mode: ten minutes. The checks end
// their demos long before; this only bounds a demo the check lost.
const char* const kFrames = "36000";
// Loading a level takes a while under the sanitizers on a loaded machine.
const double kLoadSeconds = 240;

// The server's log once its main loop runs: a few frames drawn.
bool Running(const tDemo& server)
{
    return Has(server, "demo: frame 2:");
}

// The pattern of a position line that who logs in mode.
std::string Got(const std::string& who, const char* mode)
{
    return "demo_net: " + who + " at \\([-0-9. ]+\\) " + mode;
}

// Whether who has logged positions reliably and unreliably.
bool GotBoth(const tDemo& d, const std::string& who)
{
    const std::string prefix = "demo_net: " + who + " at (";
    bool reliably = false, unreliably = false;
    for (const std::string& line : d.lines)
        if (line.find(prefix) != std::string::npos)
        {
            reliably = reliably || line.find(") reliably") != std::string::npos;
            unreliably = unreliably || line.find(") unreliably") != std::string::npos;
        }
    return reliably && unreliably;
}

void CheckUdp(int port, int delay)
{
    const std::string p = std::to_string(port);
    tDemo server("server"), busy("server2"), client("client");
    Start(server, {"-frames", kFrames, "-nosound", "-server", p});
    WaitUntil("the server hosts on UDP port " + p + " and runs its main loop",
              [&] { return Has(server, "demo_net: hosting on UDP port " + p) && Running(server); }, {&server},
              kLoadSeconds, [&] { return Has(server, "demo_net: can not host"); });
    // A second server on the busy port: it says so (while the first holds
    // the port) and then runs its few frames.
    Start(busy, {"-frames", "20", "-nosound", "-server", p});
    Start(client, {"-frames", kFrames, "-nosound", "-connect", "127.0.0.1:" + p, "-exec",
                   "demo_servers; demo_ping 127.0.0.1"},
          delay);
    WaitUntil("the second server can not host; the client has connected, asked, pinged and exchanged positions "
              "both ways",
              [&] {
                  return Has(busy, "demo_net: can not host") && Has(client, "demo_net: connected to 127.0.0.1:" + p) &&
                         Has(client, "demo_servers: ") && Has(client, "demo_ping: 127.0.0.1: ") &&
                         GotBoth(client, "client got player 0") && GotBoth(server, "server got client 1");
              },
              {&server, &client}, kLoadSeconds + delay,
              [&] {
                  return Has(client, "demo_servers: no answer") || Has(client, "demo_servers: the request") ||
                         Has(busy, "demo_net: hosting");
              });
    End(busy);
    End(client);
    End(server);
    std::string busyOut = ReadFile(g_folder + "/server2/out.txt");
    if (!Has(busy, "Listen: UDP port " + p + " can not be bound: another socket holds it") ||
        !Has(busy, "demo_net: can not host on UDP port " + p) || Has(busy, "demo_net: hosting") ||
        busyOut.find("Listen: bind on port " + p + " failed") == std::string::npos)
        Fail("the second server on the busy port did not say it can not host");
    Expect(server, {"demo_net: hosting on UDP port " + p, "demo_net: client 1 joined: name [^ ]*, address 127.0.0.1",
                    Got("server got client 1", "reliably"), Got("server got client 1", "unreliably")});
    Expect(client, {"demo_net: connected to 127.0.0.1:" + p, "demo_servers: .* port " + p + " answers 'abc' \\(4 bytes\\)",
                    "demo_ping: 127.0.0.1: ", Got("client got player 0", "reliably"),
                    Got("client got player 0", "unreliably")});
}

void CheckLoop()
{
    tDemo both("server");
    Start(both, {"-frames", kFrames, "-nosound", "-netloop"});
    WaitUntil("server and client have exchanged positions both ways",
              [&] {
                  return Has(both, "demo_net: connected to 127.0.0.1:27100") &&
                         GotBoth(both, "client got player 0") && GotBoth(both, "server got client 1");
              },
              {&both}, kLoadSeconds);
    End(both);
    Expect(both, {"demo_net: hosting on the loopback port 27100", "demo_net: client 1 joined: name 127.0.0.1",
                  "demo_net: connected to 127.0.0.1:27100", Got("server got client 1", "reliably"),
                  Got("server got client 1", "unreliably"), Got("client got player 0", "reliably"),
                  Got("client got player 0", "unreliably")});
}

void CheckReconnect(int port, int delay)
{
    const std::string p = std::to_string(port);
    const std::string connected = "demo_net: connected to 127.0.0.1:" + p;
    tDemo server("server"), client("client"), server2("server2");
    Start(server, {"-frames", kFrames, "-nosound", "-server", p});
    WaitUntil("the server hosts on UDP port " + p + " and runs its main loop",
              [&] { return Has(server, "demo_net: hosting on UDP port " + p) && Running(server); }, {&server},
              kLoadSeconds, [&] { return Has(server, "demo_net: can not host"); });
    Start(client, {"-frames", kFrames, "-nosound", "-connect", "127.0.0.1:" + p}, delay);
    WaitUntil("the client has connected to the first server",
              [&] { return Has(client, connected) && Has(server, "demo_net: client 1 joined"); }, {&server, &client},
              kLoadSeconds + delay);
    // The server ends without a goodbye (its channels are dropped, not closed).
    End(server);
    Start(server2, {"-frames", kFrames, "-nosound", "-server", p});
    WaitUntil("the client has lost its server and connected to the new one",
              [&] {
                  const int first = Find(client, connected);
                  const int lost = Find(client, "demo_net: lost the server", first + 1);
                  return first >= 0 && lost > first && Find(client, connected, lost + 1) > lost &&
                         Has(server2, "demo_net: client 1 joined");
              },
              {&client, &server2}, kLoadSeconds, [&] { return Has(server2, "demo_net: can not host"); });
    End(client);
    End(server2);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: %s <demo> <udp|loop|reconnect> <folder> [client delay, s]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_start = tClock::now();
    // The demos start in folders of their own.
    g_demo = std::filesystem::absolute(argv[1]).string();
    const std::string variant = argv[2];
    g_folder = argv[3];
    const int delay = argc > 4 ? atoi(argv[4]) : 0;
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
    if (mkdir(g_folder.c_str(), 0755) != 0)
    {
        fprintf(stderr, "can not make %s\n", g_folder.c_str());
        return 2;
    }
    if (variant == "loop")
    {
        CheckLoop();
        printf("passed\n");
        return 0;
    }
    // The port stays reserved until the check ends: the second server of
    // reconnect takes it after the first has let it go.
    int token = -1;
    const int port = ReserveTestPort(&token);
    if (!port)
        Fail("no free UDP port to reserve");
    printf("%6.1f s: UDP port %d reserved\n", Seconds(), port);
    if (variant == "udp")
        CheckUdp(port, delay);
    else if (variant == "reconnect")
        CheckReconnect(port, delay);
    else
        Fail("no variant " + variant);
    ReleaseTestPort(token);
    printf("passed\n");
    return 0;
}
