// The terminal progress line: stage, counting share, best score and elapsed time on one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/terminal_progress.hpp"

using namespace octamotif;

TEST(Progress, TerminalLineShowsStageCountingBestAndElapsed) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope ends the progress object before the file is read, since the last check
        // expects the clearing sequence at the very end.
        TerminalProgress progress(file);
        FanOutObserver observer{&progress};
        observer.stage("iteration 3");
        observer.counting(50, 200);
        observer.counting(200, 200);
        observer.best(2, 49.7481);
        // This observer has no link to the file, so its stage must not appear in the text.
        no_observer().stage("not shown");  // goes nowhere
    }
    // The same stream was written to, so it has to be repositioned before it can be read.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    EXPECT_NE(text.find("\r\033[Koctamotif: iteration 3 [0s]"), std::string::npos) << text;
    EXPECT_NE(text.find("iteration 3, counting 100% [0s]"), std::string::npos) << text;
    // The score is rounded to two decimals: 49.7481 becomes 49.75.
    EXPECT_NE(text.find("iteration 3, best score 49.75 [0s]"), std::string::npos) << text;
    EXPECT_EQ(text.find("not shown"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one updating line";
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "the line is cleared at the end";
}
