// Theme tables, program identity and the error message box.
#include "mavlenui/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace theme = mavlenui::theme;
using theme::color;

namespace {

// Checks the theme's colour and typography tables, the program id and name, and the error message
// box. `by_name` finds a colour through the name table, so a lookup ties each name to its value.
// Tests that change the process-wide theme put the old values back for those that follow. Tests of
// the program identity and the message box run in a forked child through `run_child`, which hands
// back the exit code and the captured output, so what they set never reaches the parent.
const mavlenui::Color& by_name(const std::string& name) {
    for (uint32_t i = 0; i < theme::color_count; ++i)
        if (name == theme::get_theme_color_name(i))
            return theme::get_theme_color(color(i));
    ADD_FAILURE() << "no theme colour " << name;
    // The failure is already recorded, so the test can go on; a static object keeps the returned
    // reference valid.
    static mavlenui::Color none{};
    return none;
}

TEST(Theme, NamesAreFixedAndUnique) {
    // Fixes the index as well as the name, so an entry inserted in the middle of the table fails
    // here.
    EXPECT_STREQ(theme::get_theme_color_name(64), "Transparent");
    EXPECT_STREQ(theme::get_theme_color_name(92), "Player8");
    EXPECT_STREQ(theme::get_theme_color_name(0), "Background1");
    EXPECT_STREQ(theme::get_theme_color_name(color::PrimaryL), "PrimaryL");
    std::set<std::string> names;
    for (uint32_t i = 0; i < theme::color_count; ++i)
        names.insert(theme::get_theme_color_name(i));
    // The set drops repeated names, so the sizes agree only if all are unique.
    EXPECT_EQ(names.size(), theme::color_count);
}

// Each family's alpha variants are its base colour with fixed alphas.
TEST(Theme, FamiliesFollowTheAlphaPattern) {
    // The suffix is a percentage of 255, rounded: A5 is 12.75, so 13, and A30 is 76.5, so 77.
    const struct {
        const char* suffix;
        uint8_t alpha;
    } variants[] = {{"A5", 13}, {"A20", 51}, {"A30", 77}, {"A50", 128}, {"A80", 204}};
    for (const char* base : {"Text", "Primary", "Secondary", "Warning", "Danger", "Success", "A", "White"}) {
        mavlenui::Color b = by_name(base);
        for (const auto& v : variants) {
            mavlenui::Color want = b;
            want.a = v.alpha;
            EXPECT_EQ(by_name(std::string(base) + v.suffix), want) << base << v.suffix;
        }
    }
    EXPECT_EQ(by_name("Transparent"), (mavlenui::Color{0, 0, 0, 0}));
    EXPECT_EQ(by_name("Player8"), (mavlenui::Color{255, 186, 118, 255}));
}

TEST(Theme, SetColourAndSizes) {
    // A copy, not a reference, so the change below cannot alter the saved colour.
    mavlenui::Color saved = theme::get_theme_color(color::Danger);
    theme::set_theme_color(color::Danger, {1, 2, 3, 4});
    EXPECT_EQ(theme::get_theme_color(color::Danger), (mavlenui::Color{1, 2, 3, 4}));
    EXPECT_EQ(theme::get_theme_color(color::DangerL), (mavlenui::Color{255, 149, 138, 255})); // others kept
    theme::set_theme_color(color::Danger, saved);

    EXPECT_FLOAT_EQ(theme::border_width, 1.1f);
    EXPECT_FLOAT_EQ(theme::border_radius_small, 8.f);
    EXPECT_FLOAT_EQ(theme::border_radius_medium, 12.f);
    EXPECT_FLOAT_EQ(theme::border_radius_large, 16.f);
    theme::set_border_radius_large(20.f);
    EXPECT_FLOAT_EQ(theme::border_radius_large, 20.f);
    theme::set_border_radius_large(16.f);
}

TEST(Theme, TypographyDerivesLineHeightAndSpacing) {
    // Spacing is size times factor, 18 * 0.14 = 2.52, and line height equals the size.
    const struct {
        float size, factor;
        uint32_t weight, style;
        float spacing;
    } cases[] = {{68, 0.07f, 700, 0, 4.76f}, {20, 0, 400, 0, 0}, {18, 0.14f, 400, 1, 2.52f}};
    theme::Typography saved = theme::get_typography(3);
    for (const auto& c : cases) {
        theme::set_typography(3, c.size, c.factor, c.weight, c.style);
        const theme::Typography& t = theme::get_typography(3);
        EXPECT_FLOAT_EQ(t.font_size, c.size);
        EXPECT_FLOAT_EQ(t.line_height, c.size);
        EXPECT_NEAR(t.letter_spacing, c.spacing, 1e-5);
        EXPECT_EQ(t.font_weight, c.weight);
        EXPECT_EQ(t.font_style, c.style);
    }
    // The setter takes a factor, not a spacing, so the saved spacing is divided by the size to get
    // it back, as 4.76 / 68 gives 0.07.
    theme::set_typography(3, saved.font_size, saved.letter_spacing / saved.font_size, saved.font_weight,
                          saved.font_style);
    const theme::Typography& body = theme::get_typography(7);
    EXPECT_FLOAT_EQ(body.font_size, 20);
    EXPECT_FLOAT_EQ(body.letter_spacing, 0);
    EXPECT_EQ(body.font_weight, 400u);
    EXPECT_NEAR(theme::get_typography(0).letter_spacing, 68 * 0.07f, 1e-5);
}

// Identity is process state: each case runs in a child of its own.
int run_child(void (*body)(), std::string& out) {
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe, so whatever the body prints ends up in
        // `out`.
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        body();
        // _exit does not flush stdio buffers, so without this flush the text would be lost. _exit
        // itself keeps the child from running the exit handlers it inherited from the test
        // program.
        std::fflush(stdout);
        _exit(0);
    }
    // The parent must close its own write end, or the read loop would never see the end of the
    // data.
    close(pipefd[1]);
    char buf[256];
    ssize_t n;
    // Reads to the end before waiting; a child that filled the pipe would otherwise block while
    // the parent waited for it.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so it cannot pass for a normal exit with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void print_exception(void (*read)()) {
    try {
        read();
        // Printed only if nothing was thrown, so the text comparison fails with a clear reason.
        std::printf("no exception");
    } catch (const std::runtime_error& e) {
        std::printf("%s", e.what());
    }
}

TEST(ProgramConfig, ReadingBeforeSettingThrows) {
    std::string out;
    ASSERT_EQ(run_child([] { print_exception([] { mavlenui::programconfig::get_program_id(); }); }, out), 0);
    EXPECT_EQ(out, "Program ID has not been set. Run mavlenui::programconfig::set_program_id(...) first.");
    // run_child appends to the string, so it is emptied between children.
    out.clear();
    ASSERT_EQ(run_child([] { print_exception([] { mavlenui::programconfig::get_program_name(); }); }, out), 0);
    EXPECT_EQ(out, "Program name has not been set. Run mavlenui::programconfig::set_program_name(...) first.");
    out.clear();
    ASSERT_EQ(run_child([] {
                  mavlenui::programconfig::set_program_id("dusk.id");
                  mavlenui::programconfig::set_program_name("Dusk");
                  std::printf("%s|%s", mavlenui::programconfig::get_program_id().c_str(),
                              mavlenui::programconfig::get_program_name().c_str());
              },
              out),
              0);
    EXPECT_EQ(out, "dusk.id|Dusk");
}

// Headless, the box cannot show; the message still reaches standard output.
TEST(MessageBox, PrintsTheMessage) {
    std::string out;
    ASSERT_EQ(run_child([] {
                  unsetenv("DISPLAY");
                  unsetenv("WAYLAND_DISPLAY");
                  setenv("SDL_VIDEODRIVER", "dummy", 1);
                  mavlenui::programconfig::set_program_name("Dusk");
                  // The trailing percent sign shows that the message is printed as plain text and
                  // not used as a printf format.
                  mavlenui::message_box("save failed: 100%");
              },
              out),
              0);
    EXPECT_EQ(out, "[ERROR] save failed: 100%\n");
}

} // namespace
