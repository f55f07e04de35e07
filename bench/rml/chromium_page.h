#pragma once
// Runs a page in headless Chromium and reads the "ms=<value>" it writes into its
// DOM: the benchmarks' side of the comparison. -1 when Chromium is absent or the
// page printed no time. $CHROMIUM picks the binary.
#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline double ChromiumPageMilliseconds(const std::string& html, const std::string& folder_prefix) {
	const char* chromium = std::getenv("CHROMIUM");
	std::string binary = chromium ? chromium : "/usr/bin/chromium";
	if (!std::filesystem::exists(binary))
		return -1;
	auto folder = std::filesystem::temp_directory_path() / (folder_prefix + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	std::ofstream(folder / "page.html") << html;
	std::string command = binary + (geteuid() == 0 ? " --no-sandbox" : "") +
		" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update"
		" --disable-sync --disable-extensions --user-data-dir=" +
		(folder / "profile").string() + " --dump-dom file://" + (folder / "page.html").string() + " 2>/dev/null";
	std::string output;
	if (FILE* pipe = popen(command.c_str(), "r")) {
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

// Runs a page in headless Chromium at 1920×1080 with the frame-rate limit off and
// reads the "ms=<value>" it logs on the console (console.log): for pages that time
// their own animation frames, which --dump-dom would not wait for. -1 when
// Chromium is absent or logged no time within a minute.
inline double ChromiumConsoleMilliseconds(const std::string& html, const std::string& folder_prefix) {
	const char* chromium = std::getenv("CHROMIUM");
	std::string binary = chromium ? chromium : "/usr/bin/chromium";
	if (!std::filesystem::exists(binary))
		return -1;
	auto folder = std::filesystem::temp_directory_path() / (folder_prefix + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	std::ofstream(folder / "page.html") << html;
	// Chromium stays up after the page is done: grep takes the first time and the pipe's
	// end stops it (timeout in case it never logs).
	std::string command = "timeout 60 " + binary + (geteuid() == 0 ? " --no-sandbox" : "") +
		" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update"
		" --disable-sync --disable-extensions --hide-scrollbars --force-device-scale-factor=1 --window-size=1920,1080"
		" --disable-frame-rate-limit --disable-gpu-vsync --run-all-compositor-stages-before-draw"
		" --enable-logging=stderr --v=0 --user-data-dir=" +
		(folder / "profile").string() + " file://" + (folder / "page.html").string() + " 2>&1 | grep -m1 -o 'ms=[0-9.]*'";
	std::string output;
	if (FILE* pipe = popen(command.c_str(), "r")) {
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
