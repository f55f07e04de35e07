#pragma once
// The menu-like page the frame benchmarks share: 30 rows of a title and four
// rounded buttons with labels (about 300 elements), and one rounded element
// that moves every frame.
#include <string>

namespace {

constexpr int kRows = 30;
constexpr int kButtons = 4; // row + title + 4 buttons with a label each = 10 elements per row
const char* const kFace = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

const char* const kSheet = R"(
body { display: block; font-family: Inter; font-size: 16px; line-height: 1.2; color: #f0f0f0; background-color: #101018; }
row { display: flex; flex-direction: row; align-items: center; padding: 4px 8px; column-gap: 6px; }
title { display: block; width: 200px; }
button { display: flex; justify-content: center; padding: 6px 12px; border-width: 2px; border-color: #6080ff;
         border-radius: 12px; background-color: #203060; }
label { display: block; }
cursor { display: block; position: absolute; left: 0; top: 0; width: 240px; height: 40px; border-radius: 20px;
         background-color: #ffffff40; }
)";

inline std::string Markup() {
	std::string body = "<cursor id=\"cursor\"></cursor>";
	for (int r = 0; r < kRows; r++) {
		body += "<row><title>Setting " + std::to_string(r) + "</title>";
		for (int b = 0; b < kButtons; b++)
			body += "<button><label>Choice " + std::to_string(b) + "</label></button>";
		body += "</row>";
	}
	return body;
}

// Where the moving element is in frame i.
inline int CursorTop(int i) { return (i * 7) % 1000; }

} // namespace
