/*
 * Tests the log's levels, threshold, line shape, message length and thread use through real child
 * processes. A test calls runScenario with a name; the child finds that name in scenarios(), runs
 * its calls between two marker lines and exits. The parent keeps the lines between the markers,
 * and parseAll turns them into level and message pairs to compare with the expected list. A
 * scenario name therefore has to be the same in the table and in the test that asks for it. The
 * clamping and abort tests at the end don't use a scenario.
 */
#include "foundation/CoreLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestUtil.h"

// The log writes to standard error and configures itself once per process, so each case runs in
// a fresh child process (this test binary, filtered to CoreLogChild.Scenario) whose standard
// error is captured and parsed (its standard output, GoogleTest's own report, is dropped).

namespace {
constexpr const char* kScenarioVariable = "KY_CORELOG_SCENARIO";
constexpr const char* kBegin = "<<<log begin>>>";
constexpr const char* kEnd = "<<<log end>>>";

// Turns its variable arguments into the va_list that WYPrintLog takes, so that a scenario can pass
// a level number, such as 7, that the macros used here don't offer.
void printAtLevel(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WYPrintLog(level, format, args);
    va_end(args);
}

// Goes straight to standard error, past the log, so the line has no log shape and parseAll gives
// it an empty level. The flush in std::endl keeps it in order with the log's own output.
void marker(const std::string& text) { std::cerr << text << std::endl; }

const std::map<std::string, std::function<void()>>& scenarios() {
    static const std::map<std::string, std::function<void()>> table = {
        {"default",
         [] {
             WYLogTrace("trace");
             WYLogDebug("debug");
             WYLogInfo("info");
             WYLogWarn("warn");
             WYLogError("error");
         }},
        {"all-levels",
         [] {
             setLoggerLevel(1);
             WYLogTrace("trace %d", 1);
             WYLogDebug("debug %s", "two");
             WYLogInfo("info %.1f", 3.0);
             WYLogWarn("warn %s", "100%");
             WYLogError("error");
             WYLogFatal("fatal");
             // Level 7 is outside the scale: the parent expects the text as an INFO line, and the
             // marker after it shows that neither this call nor the fatal one ended the process.
             printAtLevel(7, "out of range %d", 7);
             marker("still running");
         }},
        {"off",
         [] {
             setLoggerLevel(0);
             WYLogTrace("t");
             WYLogDebug("d");
             WYLogInfo("i");
             WYLogWarn("w");
             WYLogError("e");
             WYLogFatal("f");
             Orrin::Core::KyPrint("printed %s", "anyway");
         }},
        {"threshold-4",
         [] {
             setLoggerLevel(4);
             WYLogDebug("below");
             WYLogInfo("below");
             // LOGGER_INIT is read once after two filtered messages and once after one that
             // passes, to show which of them triggers the configuration.
             marker(Orrin::Core::Log::LOGGER_INIT ? "configured" : "not configured");
             WYLogWarn("passes");
             marker(Orrin::Core::Log::LOGGER_INIT ? "configured" : "not configured");
         }},
        {"threshold-3",
         [] {
             setLoggerLevel(3);
             WYLogDebug("below");
             WYLogInfo("first");
         }},
        {"clamped-high",
         [] {
             setLoggerLevel(9);
             WYLogError("error");
             WYLogFatal("fatal only");
         }},
        {"long",
         [] {
             setLoggerLevel(1);
             // The three texts sit around the limit of 4095 characters: 5000 is cut, 4095 is kept
             // whole, and KyPrint's 4100 plus the "+" loses its tail, including the "+".
             const std::string text(5000, 'x');
             WYLogInfo("%s", text.c_str());
             const std::string exact(4095, 'y');
             WYLogInfo("%s", exact.c_str());
             Orrin::Core::KyPrint("%s+", std::string(4100, 'z').c_str());
         }},
        {"threads",
         [] {
             setLoggerLevel(3);
             std::vector<std::thread> threads;
             // The logger isn't configured yet when the threads start, so their first messages
             // also compete to configure it.
             for (int t = 0; t < 4; ++t) {
                 threads.emplace_back([t] {
                     for (int i = 0; i < 50; ++i) WYLogInfo("thread %d line %d", t, i);
                 });
             }
             for (auto& thread : threads) thread.join();
         }},
    };
    return table;
}

std::string selfPath() {
    char buffer[4096];
    // readlink writes no terminator, so one byte of the buffer is held back for the one added
    // below.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return buffer;
}

// Runs a scenario in a child process and returns the lines it wrote between the markers.
std::vector<std::string> runScenario(const std::string& name) {
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and only then is standard output dropped. The other way round, both would go to
    // /dev/null. The variable is set for this command alone, so the parent's environment stays as
    // it was.
    const std::string command = std::string(kScenarioVariable) + "=" + name + " '" + selfPath() +
                                "' --gtest_filter=CoreLogChild.Scenario 2>&1 >/dev/null";
    std::string output;
    const int status = kytest::runCommand(command, &output);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    bool inside = false;
    bool ended = false;
    while (std::getline(stream, line)) {
        if (line == kBegin) {
            inside = true;
        } else if (line == kEnd) {
            // Seeing the end marker proves that the scenario ran through. The exit status alone
            // would not, since a skipped test or a filter that matches nothing also exits with 0.
            ended = true;
            inside = false;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    EXPECT_TRUE(ended) << output;
    return lines;
}

struct LogLine {
    std::string level;
    std::string message;
};

// Parses "%datetime [%level] [%logger] : %msg" with the logger "OrrinCore"; false otherwise.
// The back end's AutoSpacing puts one blank after the message.
bool parseLine(const std::string& line, LogLine& out) {
    // The last blank is required but lies outside the message group, so "... [INFO] [OrrinCore] :
    // first " yields "INFO" and "first" without the blank.
    static const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[([A-Z]+)\] \[OrrinCore\] : (.*) $)");
    std::smatch m;
    if (!std::regex_match(line, m, shape)) return false;
    out.level = m[1];
    out.message = m[2];
    return true;
}

std::vector<std::pair<std::string, std::string>> parseAll(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const auto& line : lines) {
        LogLine l;
        if (parseLine(line, l)) {
            parsed.emplace_back(l.level, l.message);
        } else {
            // A line of another shape is kept whole under an empty level instead of being dropped,
            // so stray output makes the comparison fail and markers can be expected by their text.
            parsed.emplace_back("", line);
        }
    }
    return parsed;
}

using Lines = std::vector<std::pair<std::string, std::string>>;
}  // namespace

// The child side: does nothing unless started by runScenario.
TEST(CoreLogChild, Scenario) {
    const char* name = std::getenv(kScenarioVariable);
    // A plain run of the whole test binary gets here without the variable and skips.
    if (name == nullptr) GTEST_SKIP() << "runs only as a child of the CoreLog tests";
    const auto it = scenarios().find(name);
    ASSERT_NE(it, scenarios().end()) << name;
    marker(kBegin);
    it->second();
    std::cerr.flush();
    marker(kEnd);
}

// Until the host sets a threshold, warnings and above pass: a library's info and debug lines
// would be noise on its host's standard error.
TEST(CoreLogTest, TheInitialThresholdPassesWarningsAndAbove) {
    EXPECT_EQ(parseAll(runScenario("default")), (Lines{{"WARNING", "warn"}, {"ERROR", "error"}}));
}

TEST(CoreLogTest, ThresholdOneWritesEveryLevelInShape) {
    const Lines lines = parseAll(runScenario("all-levels"));
    // "Logger init" comes first because the first message that passes configures the log, and a
    // threshold of 1 lets that INFO line through.
    const Lines expected = {
        {"INFO", "Logger init"}, {"TRACE", "trace 1"},       {"DEBUG", "debug two"},
        {"INFO", "info 3.0"},    {"WARNING", "warn 100%"},   {"ERROR", "error"},
        {"FATAL", "fatal"},      {"INFO", "out of range 7"}, {"", "still running"},
    };
    EXPECT_EQ(lines, expected);
}

TEST(CoreLogTest, OffWritesNothingButKyPrint) {
    EXPECT_EQ(parseAll(runScenario("off")), (Lines{{"INFO", "printed anyway"}}));
}

TEST(CoreLogTest, ThresholdFourFiltersAndConfiguresLazily) {
    // A message below the threshold does not configure; "Logger init" is below warning level.
    EXPECT_EQ(parseAll(runScenario("threshold-4")),
              (Lines{{"", "not configured"}, {"WARNING", "passes"}, {"", "configured"}}));
}

TEST(CoreLogTest, ThresholdThreeWritesInitLine) {
    EXPECT_EQ(parseAll(runScenario("threshold-3")), (Lines{{"INFO", "Logger init"}, {"INFO", "first"}}));
}

TEST(CoreLogTest, ClampedHighPassesOnlyFatal) {
    EXPECT_EQ(parseAll(runScenario("clamped-high")), (Lines{{"FATAL", "fatal only"}}));
}

TEST(CoreLogTest, LongMessagesAreCut) {
    const Lines lines = parseAll(runScenario("long"));
    // The init line plus one line for each of the three long messages: a cut message isn't
    // continued on a second line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"INFO", "Logger init"}));
    // Compared as booleans to keep failure output short.
    EXPECT_EQ(lines[1].second.size(), 4095u);
    EXPECT_TRUE(lines[1].second == std::string(4095, 'x'));
    EXPECT_TRUE(lines[2].second == std::string(4095, 'y'));
    EXPECT_TRUE(lines[3].second == std::string(4095, 'z'));
}

TEST(CoreLogTest, ConcurrentLinesStayWhole) {
    const Lines lines = parseAll(runScenario("threads"));
    // One init line and 4 threads with 50 messages each make 201. Two messages mixed into one line
    // would break the count or the shape.
    ASSERT_EQ(lines.size(), 1u + 4 * 50);
    std::map<int, int> nextPerThread;
    int initLines = 0;
    for (const auto& line : lines) {
        // Every line has the configured shape: none was written before the configuration.
        ASSERT_EQ(line.first, "INFO") << line.second;
        if (line.second == "Logger init") {
            ++initLines;
            continue;
        }
        int t = -1, n = -1;
        // Both numbers have to be read. A thread's first lookup in nextPerThread creates a 0,
        // which matches its first line number.
        ASSERT_EQ(std::sscanf(line.second.c_str(), "thread %d line %d", &t, &n), 2) << line.second;
        // Each thread's lines keep their order.
        EXPECT_EQ(n, nextPerThread[t]++);
    }
    EXPECT_EQ(initLines, 1);
}

TEST(CoreLogTest, SetLoggerLevelClamps) {
    // This test runs in the parent process, where the level is global, so the old value is put
    // back for the tests that follow.
    const int saved = Orrin::Core::Log::LOGGER_LOG_LEVEL;
    // Values are held to 0 to 6: 9 is stored as 6 and -3 as 0, while 1 and 4 stay as they are.
    struct Case {
        int in, stored;
    } cases[] = {{9, 6}, {6, 6}, {-3, 0}, {0, 0}, {1, 1}, {4, 4}};
    for (const auto& c : cases) {
        setLoggerLevel(c.in);
        EXPECT_EQ(Orrin::Core::Log::LOGGER_LOG_LEVEL, c.stored) << c.in;
    }
    setLoggerLevel(saved);
}

// EXPECT_DEATH makes the call in a child process, so the test run itself goes on.
TEST(CoreLogDeathTest, KyAbortEndsTheProcess) { EXPECT_DEATH(Orrin::Core::KyAbort(), ""); }
