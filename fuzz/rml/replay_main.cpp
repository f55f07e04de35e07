// Runs the fuzz target without libFuzzer: every seed file as it is, then a
// fixed number of deterministic mutations of the seeds (byte changes,
// truncations, splices, inserted markup tokens).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Loads the seeds into memory, sends each one unchanged through the four modes, then builds
// mutated inputs and hands them to the same entry point in this process. Seed files are read
// without a mode byte; it is put in front just before a run, so edits never touch it. Random
// choices all come from one generator state with a fixed start, so the same seeds in the same
// order with the same count give the same inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::string& input) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()); }

uint64_t Next(uint64_t& state) {
	state ^= state << 13;
	state ^= state >> 7;
	state ^= state << 17;
	return state;
}

} // namespace

int main(int argc, char** argv) {
	std::vector<std::string> seeds;
	long mutations = 0;
	for (int i = 1; i < argc; i++) {
		if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
			mutations = std::strtol(argv[++i], nullptr, 10);
			continue;
		}
		std::filesystem::path path(argv[i]);
		std::vector<std::filesystem::path> files;
		if (std::filesystem::is_directory(path)) {
			for (const auto& entry : std::filesystem::directory_iterator(path))
				if (entry.is_regular_file())
					files.push_back(entry.path());
		} else {
			files.push_back(path);
		}
		// Directory order is unspecified and mutations pick seeds by position, so sorting keeps a
		// run repeatable.
		std::sort(files.begin(), files.end());
		for (const auto& file : files) {
			std::ifstream in(file, std::ios::binary);
			seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		}
	}
	// The mutation loop takes values modulo seeds.size(), which must not be zero.
	if (seeds.empty()) {
		std::fprintf(stderr, "usage: %s [--mutations N] seed-file-or-folder...\n", argv[0]);
		return 2;
	}
	// Every seed goes to every mode (the first byte picks the mode).
	for (const std::string& seed : seeds)
		for (char mode = 0; mode < 4; mode++)
			Run(std::string(1, mode) + seed);

	static const char* const tokens[] = {"<", ">", "</", "/>", "<div>", "</div>", "{", "}", ";", ":", "\"", "'", "&amp;", "&#",
		"<!--", "]]>", "(", ")", ":not(", "@media (", "*", ",", " ", "\n", "#", ".", "[", "]", "=", "\\", "\x00", "\xff"};
	// Must not be zero: Next only shifts and xors, so zero would stay zero.
	uint64_t state = 0x9E3779B97F4A7C15ull;
	for (long i = 0; i < mutations; i++) {
		std::string input = seeds[Next(state) % seeds.size()];
		int edits = 1 + int(Next(state) % 8);
		for (int e = 0; e < edits; e++) {
			// Can equal input.size(), so inserts can append; overwriting and erasing need a byte
			// there and skip that case.
			size_t at = input.empty() ? 0 : Next(state) % (input.size() + 1);
			switch (Next(state) % 5) {
			case 0:
				if (!input.empty() && at < input.size())
					input[at] = char(Next(state));
				break;
			case 1: input.resize(at); break;
			case 2: {
				const char* token = tokens[Next(state) % (sizeof(tokens) / sizeof(tokens[0]))];
				// The "\x00" token has strlen 0; the minimum of 1 makes insert copy its NUL byte.
				input.insert(at, token, std::max<size_t>(1, std::strlen(token)));
				break;
			}
			case 3: {
				const std::string& other = seeds[Next(state) % seeds.size()];
				size_t from = other.empty() ? 0 : Next(state) % other.size();
				input.insert(at, other.substr(from, Next(state) % 200));
				break;
			}
			default:
				if (at < input.size())
					input.erase(at, Next(state) % 16);
			}
		}
		Run(std::string(1, char(Next(state) % 4)) + input);
	}
	std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), mutations);
	return 0;
}
