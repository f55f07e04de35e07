/*
 * Builds the style sheet that lies beneath the documents' own: generated base rules, with the UI's
 * style sheet file merged into them. The result is kept in one shared container, and an RmlUi
 * plugin combines it with the sheet of a document as that document loads. The primary font must be
 * registered before the base text is first asked for, because that text is built once and cached.
 * Documents loaded before load_base_style_sheet has registered the plugin do not get these rules.
 */
#include "mavlenui/base_style_sheet.h"

#include "mavlenui/theme.h"

#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/Plugin.h>
#include <RmlUi/Core/StyleSheetContainer.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace mavlenui {
namespace {

std::string primary_font_file;
std::string primary_font_family;
std::vector<std::string> extra_font_files;

Rml::SharedPtr<Rml::StyleSheetContainer>& base_container() {
    static Rml::SharedPtr<Rml::StyleSheetContainer> container;
    return container;
}

// Each entry is a selector and its declarations, with '|' between declarations; build_base_rcss
// puts each one on a line of its own. PrimaryL is not a CSS colour, so a "color" parser that knows
// the theme's names has to be in place before this text is parsed.
const char* const fixed_rules[][2] = {
    {"*, *:before, *:after", "box-sizing: border-box;"},
    {"div, p, h1", "display: block;"},
    {"em", "font-style: italic;"},
    {"strong", "font-weight: bold;"},
    {"select", "text-align: left;"},
    {"p", "text-align: left;"},
    {"input.text, input.password, select, textarea", "height: auto;"},
    {"input.radio", "flex: 0;|width: 0dp;|nav-up: auto;|nav-right: auto;|nav-down: auto;|nav-left: auto;|"
                    "tab-index: auto;|focus: auto;"},
    {"input.checkbox", "width: 20dp;|height: 20dp;|nav-up: auto;|nav-right: auto;|nav-down: auto;|nav-left: auto;|"
                       "tab-index: auto;|focus: auto;"},
    {"scrollbarvertical, scrollbarhorizontal", "margin: 0;|border: 0;"},
    {"scrollbarvertical slidertrack, scrollbarhorizontal slidertrack", "background: PrimaryL;|opacity: 0.05;"},
    {"scrollbarvertical sliderbar, scrollbarhorizontal sliderbar",
     "border-radius: 5dp;|background: PrimaryL;|opacity: 0.1;"},
    {"scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active)",
     "opacity: 0.2;"},
    {"scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active", "opacity: 0.3;"},
    {"scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, "
     "scrollbarhorizontal sliderarrowinc",
     "width: 0;|height: 0;"},
    {"scrollbarvertical", "width: 12dp;"},
    {"scrollbarvertical slidertrack", "width: 12dp;"},
    {"scrollbarvertical sliderbar", "width: 12dp;"},
    {"scrollbarhorizontal", "height: 12dp;"},
    {"scrollbarhorizontal slidertrack", "height: 12dp;"},
    {"scrollbarhorizontal sliderbar", "height: 12dp;"},
};

std::string build_base_rcss() {
    const theme::Typography& t = theme::get_typography(7);
    std::string s = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    // The casts drop fractions: a font size of 15.5 is written as 15dp.
    s += std::to_string(int(t.font_size));
    s += "dp;\n  letter-spacing: ";
    s += std::to_string(int(t.letter_spacing));
    s += "dp;\n  line-height: ";
    s += std::to_string(int(t.line_height));
    s += "dp;\n  font-style: ";
    s += t.font_style != 0 ? "italic" : "normal";
    s += ";\n  font-weight: ";
    s += std::to_string(t.font_weight);
    s += ";\n  font-family: \"";
    s += get_primary_font_family();
    s += "\";\n}\n";
    s += "\n";
    for (const auto& rule : fixed_rules) {
        s += "\n";
        s += rule[0];
        s += " {\n";
        std::string decls = rule[1];
        size_t start = 0;
        // For "a;|b;" (size 5) the first pass finds the bar at 2 and writes "a;", the second finds
        // none, takes 5 as the end and writes "b;", and start = 6 then ends the loop.
        while (start <= decls.size()) {
            size_t bar = decls.find('|', start);
            if (bar == std::string::npos)
                bar = decls.size();
            s += "  " + decls.substr(start, bar - start) + "\n";
            start = bar + 1;
        }
        s += "}\n";
    }
    return s;
}

class InitializeBaseRcssPlugin : public Rml::Plugin {
public:
    int GetEventClasses() override { return EVT_DOCUMENT; }
    void OnDocumentLoad(Rml::ElementDocument* document) override {
        const auto& base = base_container();
        if (!base)
            return;
        const auto& own = document->GetStyleSheetContainer();
        Rml::SharedPtr<Rml::StyleSheetContainer> combined;
        // Combining yields a new container, so the shared base is not changed by the documents
        // that use it. A document without a sheet of its own starts from an empty one.
        if (own)
            combined = own->CombineStyleSheetContainer(*base);
        else
            combined = Rml::StyleSheetContainer().CombineStyleSheetContainer(*base);
        document->SetStyleSheetContainer(std::move(combined));
    }
};

// RmlUi is given a bare pointer to this object, hence the static storage.
InitializeBaseRcssPlugin plugin;

} // namespace

void register_primary_font(const std::string& file, const std::string& family) {
    primary_font_file = file;
    primary_font_family = family;
}
void register_extra_font(const std::string& file) { extra_font_files.push_back(file); }
const std::string& get_primary_font_file() { return primary_font_file; }
const std::string& get_primary_font_family() { return primary_font_family; }
const std::vector<std::string>& get_extra_font_files() { return extra_font_files; }

const std::string& get_base_rcss() {
    // Built on the first call only; a font family registered later does not reach this text.
    static const std::string text = build_base_rcss();
    return text;
}

void load_base_style_sheet(const std::filesystem::path& path) {
    auto base = Rml::MakeShared<Rml::StyleSheetContainer>();
    base->LoadStyleSheetContainer(get_base_rcss(), "mavlenui base styles");
    // Stored before the file is read, and shared with the local pointer: the merge below also
    // changes the stored container, and any failure below leaves the base rules in use.
    base_container() = base;

    std::error_code ec;
    std::ifstream in;
    // The error_code form reports a missing or inaccessible path as false instead of throwing, and
    // a directory is never opened as if it were a file.
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "Could not read the UI style sheet %s; using the base styles only",
                          path.string().c_str());
    } else if (!text.str().empty()) {
        // Parsed into a container of its own, so that a file that fails to parse leaves nothing
        // half-read in the base. An empty file gets here neither as an error nor as rules.
        Rml::StyleSheetContainer file;
        if (file.LoadStyleSheetContainer(text.str(), path.filename().string()))
            base->MergeStyleSheetContainer(file);
        else
            Rml::Log::Message(Rml::Log::LT_ERROR, "Could not parse the UI style sheet %s; using the base styles only",
                              path.string().c_str());
    }
    Rml::RegisterPlugin(&plugin);
}

} // namespace mavlenui
