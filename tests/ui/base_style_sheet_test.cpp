// The base style sheet: its text as a golden file, and what it gives in real
// documents. The text is built once per process, so each case runs in a child.
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/color_parser.h"
#include "mavlenui/theme.h"

#include "child_process.h"
#include "ui_engine_fixture.h"

#include <RmlUi/Core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Compares the generated base style sheet with a golden file and checks the values RmlUi computes
// from it, alone and combined with a sheet from disk. Each test sets up fonts, typography and the
// engine inside a child process, which prints its findings, and the parent compares the captured
// text with what it expects. The helper here reads the golden file whole and gives an empty string
// if it cannot be opened.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BaseStyleSheet, TextMatchesGoldenFile) {
    auto r = ui_test::run_child([] {
        mavlenui::register_primary_font("Dusk-Sans.ttf", "Dusk Sans");
        std::fputs(mavlenui::get_base_rcss().c_str(), stdout);
    });
    // The exit code is checked first, so a child that crashed is reported as such and not as a
    // difference in the text.
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, read_file(UI_GOLDEN_DIR "/base_rcss.txt"));
}

TEST(BaseStyleSheet, NumbersTruncateAndStyleWord) {
    auto r = ui_test::run_child([] {
        mavlenui::register_primary_font("x.ttf", "Serif X");
        // Must come before the first get_base_rcss, which fixes the text. Fractions are cut, not
        // rounded: 19.9 appears as 19dp, and the letter spacing at a factor of 0.5 as 9dp rather
        // than 10dp.
        mavlenui::theme::set_typography(7, 19.9f, 0.5f, 500, 1);
        const std::string& text = mavlenui::get_base_rcss();
        // The length takes in the first closing brace and the newline after it, so the copy holds
        // just the body rule.
        std::string first = text.substr(0, text.find('}') + 2);
        mavlenui::theme::set_typography(7, 40, 0, 400, 0); // too late: the text is kept
        std::fputs(first.c_str(), stdout);
        std::fputs(mavlenui::get_base_rcss() == text ? "kept" : "rebuilt", stdout);
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: 19dp;\n"
                     "  letter-spacing: 9dp;\n  line-height: 19dp;\n  font-style: italic;\n  font-weight: 500;\n"
                     "  font-family: \"Serif X\";\n}\nkept");
}

// Computed values in two documents loaded one after the other; the file's
// rule on an equally specific selector wins over the generated one.
TEST(BaseStyleSheet, DocumentsGetTheBaseRulesThenTheFile) {
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // each other's folder.
    std::string dir = ::testing::TempDir() + "/base_sheet_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string rcss = dir + "/mavlen.rcss";
    // The body rule competes with the generated one, while .warn tries a theme colour with an
    // alpha suffix: a50 is half of 255, which comes out as 128.
    std::ofstream(rcss) << "body { line-height: 33dp; }\n.warn { color: warninga50; }\n";
    auto r = ui_test::run_child([&] {
        // RmlUi keeps a pointer to this object, so it is set before Initialise and has to live
        // until Shutdown has returned.
        ui_test::QuietSystemInterface system;
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        // Installed before any sheet is parsed, because names such as Text and warninga50 are not
        // colours RmlUi knows by itself.
        mavlenui::install_color_parser_hack();
        mavlenui::register_primary_font("Dusk-Sans.ttf", "Dusk Sans");
        mavlenui::load_base_style_sheet(rcss);
        Rml::Context* context = Rml::CreateContext("c", Rml::Vector2i(100, 100));
        // A ratio of 2 separates dp from plain pixels: the 33dp line height of the file must come
        // out as 66.
        context->SetDensityIndependentPixelRatio(2.0f);
        // The second pass shows that the base rules are applied to later documents too, and not
        // used up by the first.
        for (int i = 0; i < 2; ++i) {
            Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
                "<rml><head><style>em { color: #010203; }</style></head><body><div id='d'><em id='e'>x</em>"
                "<input id='c' class='checkbox'/><p id='w' class='warn'/></div></body></rml>");
            // Styles are resolved during the update, so the computed values are read after it.
            doc->UpdateDocument();
            const auto& body = doc->GetComputedValues();
            // The document's own style sets just the colour of em, so the italic style must still
            // come from the base sheet.
            const auto& em = doc->GetElementById("e")->GetComputedValues();
            const auto& cb = doc->GetElementById("c")->GetComputedValues();
            Rml::Colourb text = body.color(), own = em.color(), warn = doc->GetElementById("w")->GetComputedValues().color();
            std::printf("size %g lh %g weight %d family %s text %d,%d,%d,%d em-style %d own %d,%d,%d "
                        "cb %g,%g box %d warn %d,%d,%d,%d\n",
                        body.font_size(), body.line_height().value, int(body.font_weight()),
                        body.font_family().c_str(), text.red, text.green, text.blue, text.alpha,
                        int(em.font_style()), own.red, own.green, own.blue, cb.width().value, cb.height().value,
                        int(cb.box_sizing()), warn.red, warn.green, warn.blue, warn.alpha);
            // Close only marks the document for unloading; the context update that follows
            // releases it. The references to computed values are not used past this point.
            doc->Close();
            context->Update();
        }
        Rml::Shutdown();
    });
    // The child has ended by now, and removing the folder ahead of the assertion cleans up even
    // when the child failed.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0);
    const std::string line = "size 40 lh 66 weight 400 family Dusk Sans text 242,242,242,255 em-style 1 own 1,2,3 "
                             "cb 40,40 box 1 warn 255,254,0,128\n";
    // Both documents must print the same line.
    EXPECT_EQ(r.out, line + line);
}

// An unreadable file leaves the base rules in place and is reported.
TEST(BaseStyleSheet, MissingFileKeepsBaseRules) {
    auto r = ui_test::run_child([] {
        ui_test::QuietSystemInterface system;
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        mavlenui::register_primary_font("a.ttf", "A");
        mavlenui::load_base_style_sheet("/nonexistent/mavlen.rcss");
        // It is enough that the message names the path; its wording is left open. The comparison
        // prints as 1 when the path is found.
        std::printf("logged %d\n", system.last.find("/nonexistent/mavlen.rcss") != std::string::npos);
        Rml::Context* context = Rml::CreateContext("c", Rml::Vector2i(100, 100));
        Rml::ElementDocument* doc = context->LoadDocumentFromMemory("<rml><body><strong id='s'/></body></rml>");
        doc->UpdateDocument();
        // RmlUi has no built-in style for strong, so a weight of 700 can only come from the base
        // rules.
        std::printf("bold %d\n", int(doc->GetElementById("s")->GetComputedValues().font_weight()));
        Rml::Shutdown();
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "logged 1\nbold 700\n");
}

} // namespace
