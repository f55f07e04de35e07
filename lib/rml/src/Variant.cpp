/*
 * Reads a type-tagged value as a number or as text. The type_ tag picks which alternative of data_
 * is fetched, so the two must agree or std::get throws. Types without a conversion return false
 * and leave the output untouched.
 */
#include <RmlUi/Core/Variant.h>
#include <cstdio>
#include <cstdlib>

namespace Rml {

bool Variant::GetNumber(double& out) const {
	switch (type_) {
	case BOOL: out = std::get<bool>(data_) ? 1 : 0; return true;
	case BYTE: out = std::get<byte>(data_); return true;
	case CHAR: out = std::get<char>(data_); return true;
	case FLOAT: out = std::get<float>(data_); return true;
	case DOUBLE: out = std::get<double>(data_); return true;
	case INT: out = std::get<int>(data_); return true;
	// A double holds whole numbers exactly only up to 2^53, so 9007199254740993 comes out as
	// 9007199254740992.
	case INT64: out = double(std::get<int64_t>(data_)); return true;
	case UINT: out = std::get<unsigned int>(data_); return true;
	case UINT64: out = double(std::get<uint64_t>(data_)); return true;
	case STRING: {
		const String& s = std::get<String>(data_);
		if (s.empty())
			return false;
		char* end = nullptr;
		out = std::strtod(s.c_str(), &end);
		// A numeric prefix is enough: "12px" gives 12 and true. For "px" nothing is parsed, so the
		// result is false, with out already set to 0.
		return end != s.c_str();
	}
	default: return false;
	}
}

static String FormatNumber(double d) {
	char buffer[64];
	// %g keeps six significant digits: 0.5 prints as "0.5", 1234567 as "1.23457e+06".
	std::snprintf(buffer, sizeof(buffer), "%g", d);
	return buffer;
}

bool Variant::GetString(String& out) const {
	switch (type_) {
	case STRING: out = std::get<String>(data_); return true;
	case BOOL: out = std::get<bool>(data_) ? "1" : "0"; return true;
	case BYTE: out = std::to_string(int(std::get<byte>(data_))); return true;
	// Yields the character itself, whereas GetNumber yields its code: 'A' is "A" here and 65
	// there.
	case CHAR: out = String(1, std::get<char>(data_)); return true;
	case FLOAT: out = FormatNumber(std::get<float>(data_)); return true;
	case DOUBLE: out = FormatNumber(std::get<double>(data_)); return true;
	case INT: out = std::to_string(std::get<int>(data_)); return true;
	case INT64: out = std::to_string(std::get<int64_t>(data_)); return true;
	case UINT: out = std::to_string(std::get<unsigned int>(data_)); return true;
	case UINT64: out = std::to_string(std::get<uint64_t>(data_)); return true;
	case VECTOR2: {
		Vector2f v = std::get<Vector2f>(data_);
		out = FormatNumber(v.x) + ", " + FormatNumber(v.y);
		return true;
	}
	case COLOURB: {
		Colourb c = std::get<Colourb>(data_);
		out = std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " + std::to_string(c.alpha);
		return true;
	}
	default: return false;
	}
}

} // namespace Rml
