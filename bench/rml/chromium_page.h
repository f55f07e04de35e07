#pragma once
// Pages run in headless Chromium: the benchmarks' side of the comparison.
// $CHROMIUM picks the binary.
#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Writes the page into a folder of its own, runs the command that
// `command(binary, folder)` makes and reads the first "ms=<value>" in its output.
template <typename Command>
double ChromiumRunMilliseconds(const std::string& html, const std::string& folder_prefix, Command command) {
	const char* chromium = std::getenv("CHROMIUM");
	std::string binary = chromium ? chromium : "/usr/bin/chromium";
	if (!std::filesystem::exists(binary))
		return -1;
	auto folder = std::filesystem::temp_directory_path() / (folder_prefix + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	std::ofstream(folder / "page.html") << html;
	std::string output;
	if (FILE* pipe = popen(command(binary + (geteuid() == 0 ? " --no-sandbox" : ""), folder).c_str(), "r")) {
		std::array<char, 4096> buffer;
		size_t n;
		while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
			output.append(buffer.data(), n);
		pclose(pipe);
	}
	std::filesystem::remove_all(folder);
	size_t at = output.find("ms=");
	if (at == std::string::npos)
		return -1;
	char* end = nullptr;
	double ms = std::strtod(output.c_str() + at + 3, &end);
	return end != output.c_str() + at + 3 ? ms : -1;
}

// A page script's timing of `call` (a statement on i): 20 calls to warm up, then
// `iterations` timed ones, their mean written as "ms=<value>" into #out.
inline std::string TimedCallsScript(const std::string& call, int iterations) {
	const std::string count = std::to_string(iterations);
	return "for (let i = 0; i < 20; i++) " + call + ";"
		"const t0 = performance.now();"
		"for (let i = 0; i < " + count + "; i++) " + call + ";"
		"const t1 = performance.now();"
		"document.getElementById('out').textContent = 'ms=' + ((t1 - t0) / " + count + ");";
}

// Runs a page in headless Chromium and reads the "ms=<value>" it writes into its
// DOM. -1 when Chromium is absent or the page printed no time.
inline double ChromiumPageMilliseconds(const std::string& html, const std::string& folder_prefix) {
	return ChromiumRunMilliseconds(html, folder_prefix, [](const std::string& binary, const std::filesystem::path& folder) {
		return binary +
			" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update"
			" --disable-sync --disable-extensions --user-data-dir=" +
			(folder / "profile").string() + " --dump-dom file://" + (folder / "page.html").string() + " 2>/dev/null";
	});
}

// Runs a page in headless Chromium at 1920×1080 with the frame-rate limit off and
// reads the "ms=<value>" it logs on the console (console.log): for pages that time
// their own animation frames, which --dump-dom would not wait for. -1 when
// Chromium is absent or logged no time within a minute.
inline double ChromiumConsoleMilliseconds(const std::string& html, const std::string& folder_prefix) {
	return ChromiumRunMilliseconds(html, folder_prefix, [](const std::string& binary, const std::filesystem::path& folder) {
		// Chromium stays up after the page is done: grep takes the first time and the pipe's
		// end stops it (timeout in case it never logs).
		return "timeout 60 " + binary +
			" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update"
			" --disable-sync --disable-extensions --hide-scrollbars --force-device-scale-factor=1 --window-size=1920,1080"
			" --disable-frame-rate-limit --disable-gpu-vsync --run-all-compositor-stages-before-draw"
			" --enable-logging=stderr --v=0 --user-data-dir=" +
			(folder / "profile").string() + " file://" + (folder / "page.html").string() + " 2>&1 | grep -m1 -o 'ms=[0-9.]*'";
	});
}
