/*
 * Converts style sheet text into typed property values, with one parser class per kind of value. A
 * parser that accepts the text fills in the value and unit and returns true; one that refuses
 * returns false and leaves the property as it was, so the caller can offer the text to the next
 * parser. Number and unit splitting is shared: the transform parser uses the same routine for its
 * arguments as plain numeric properties do. Colours and ratios rely on a simpler float reader that
 * takes no unit.
 */
#include "PropertyParsers.h"
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/Transform.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace Rml {

namespace {
	struct UnitName {
		const char* suffix;
		Unit unit;
	};
	// Used in both directions: ParseNumber looks up the suffix, UnitSuffix the unit. Suffixes are
	// compared whole, so the order of entries such as "em" and "rem" doesn't matter.
	const UnitName unit_names[] = {{"", Unit::NUMBER}, {"%", Unit::PERCENT}, {"px", Unit::PX}, {"dp", Unit::DP},
		{"x", Unit::X}, {"vw", Unit::VW}, {"vh", Unit::VH}, {"em", Unit::EM}, {"rem", Unit::REM}, {"in", Unit::INCH},
		{"cm", Unit::CM}, {"mm", Unit::MM}, {"pt", Unit::PT}, {"pc", Unit::PC}, {"deg", Unit::DEG}, {"rad", Unit::RAD}};
} // namespace

String UnitSuffix(Unit unit) {
	for (const UnitName& n : unit_names)
		if (n.unit == unit)
			return n.suffix;
	return "";
}

bool PropertyParserNumber::ParseNumber(const String& value, float& number, Unit& unit) {
	size_t last_digit = String::npos;
	// The number ends at the last digit and what follows is the suffix. "-1.5em" splits into -1.5
	// and "em", and "1e3px" into 1e3 and "px", so an exponent stays with the number. "5 px" fails,
	// as " px" with its space is no known suffix.
	for (size_t i = value.size(); i-- > 0;) {
		if (std::isdigit((unsigned char)value[i])) {
			last_digit = i;
			break;
		}
	}
	if (last_digit == String::npos)
		return false;
	String number_text = value.substr(0, last_digit + 1);
	String suffix = StringUtilities::ToLower(value.substr(last_digit + 1));
	const char* begin = number_text.c_str();
	char* end = nullptr;
	number = std::strtof(begin, &end);
	// The whole number part has to be consumed, which refuses "1-2". A value too large for a
	// float, such as 1e99, becomes infinite and is refused too.
	if (end != begin + number_text.size() || !std::isfinite(number))
		return false;
	// strtof also reads hexadecimal and other forms that style sheets don't have.
	for (char c : number_text)
		if (!(std::isdigit((unsigned char)c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
			return false;
	for (const UnitName& n : unit_names) {
		if (suffix == n.suffix) {
			unit = n.unit;
			return true;
		}
	}
	return false;
}

bool PropertyParserNumber::ParseValue(Property& property, const String& value, const ParameterMap&) const {
	float number;
	Unit unit;
	if (!ParseNumber(value, number, unit))
		return false;
	// With lengths allowed and PX as zero_unit_, "0" becomes 0px while "5" is refused. If plain
	// numbers are allowed, the 0 keeps the unit NUMBER.
	if (!Any(unit & units_)) {
		if (unit == Unit::NUMBER && number == 0.f && zero_unit_ != Unit::UNKNOWN)
			unit = zero_unit_;
		else
			return false;
	}
	property.value = Variant(number);
	property.unit = unit;
	return true;
}

bool PropertyParserKeyword::ParseValue(Property& property, const String& value, const ParameterMap& parameters) const {
	// The keys were lower-cased when the keywords were registered, so lowering the value makes the
	// match ignore case.
	auto it = parameters.find(StringUtilities::ToLower(value));
	if (it == parameters.end())
		return false;
	property.value = Variant(it->second);
	property.unit = Unit::KEYWORD;
	return true;
}

// Accepts every text, the empty one included, so parsers added after this one in a definition are
// not reached.
bool PropertyParserString::ParseValue(Property& property, const String& value, const ParameterMap&) const {
	property.value = Variant(value);
	property.unit = Unit::STRING;
	return true;
}

namespace {
	struct NamedColour {
		const char* name;
		Colourb colour;
	};
	const NamedColour named_colours[] = {{"black", {0, 0, 0, 255}}, {"silver", {192, 192, 192, 255}},
		{"gray", {128, 128, 128, 255}}, {"grey", {128, 128, 128, 255}}, {"white", {255, 255, 255, 255}},
		{"maroon", {128, 0, 0, 255}}, {"red", {255, 0, 0, 255}}, {"orange", {255, 165, 0, 255}},
		{"purple", {128, 0, 128, 255}}, {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},
		{"lime", {0, 255, 0, 255}}, {"olive", {128, 128, 0, 255}}, {"yellow", {255, 255, 0, 255}},
		{"navy", {0, 0, 128, 255}}, {"blue", {0, 0, 255, 255}}, {"teal", {0, 128, 128, 255}},
		{"aqua", {0, 255, 255, 255}}, {"transparent", {0, 0, 0, 0}}};

	int HexDigit(char c) {
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		if (c >= 'A' && c <= 'F')
			return c - 'A' + 10;
		return -1;
	}

	// The text has to be used up entirely, so "12px" fails. out may be written even when the
	// result is false.
	bool ParseFloat(const String& text, float& out) {
		if (text.empty())
			return false;
		char* end = nullptr;
		out = std::strtof(text.c_str(), &end);
		return end == text.c_str() + text.size() && std::isfinite(out);
	}

	// A channel 0..255 given as an integer or a percentage.
	bool ParseChannel(const String& text, byte& out) {
		float v;
		if (!text.empty() && text.back() == '%') {
			if (!ParseFloat(text.substr(0, text.size() - 1), v))
				return false;
			// 50% gives 127.5, which rounds to 128. Plain numbers are not rounded; the cast below
			// cuts 127.9 to 127.
			v = std::round(v * 255.f / 100.f);
		} else if (!ParseFloat(text, v)) {
			return false;
		}
		// Clamping comes before the cast because converting a float outside the range of byte is
		// undefined. 300 becomes 255 and -5 becomes 0.
		out = byte(std::clamp(v, 0.f, 255.f));
		return true;
	}

	// One channel of the HSL conversion, with p as the lowest and q as the highest level. Over the
	// hue circle the channel climbs from p to q, stays at q, falls back and stays at p. A single
	// wrap is enough because the callers pass a hue in 0..1 shifted by at most a third.
	float HueToRgb(float p, float q, float t) {
		if (t < 0)
			t += 1;
		if (t > 1)
			t -= 1;
		if (t < 1.f / 6)
			return p + (q - p) * 6 * t;
		if (t < 0.5f)
			return q;
		if (t < 2.f / 3)
			return p + (q - p) * (2.f / 3 - t) * 6;
		return p;
	}
} // namespace

PropertyParserColour::PropertyParserColour() = default;

// colour is written only on success, so a caller may preset a fallback. Case and outer white space
// are ignored.
bool PropertyParserColour::ParseColour(Colourb& colour, const String& input) {
	String value = StringUtilities::ToLower(StringUtilities::StripWhitespace(input));
	if (value.empty())
		return false;
	if (value[0] == '#') {
		size_t n = value.size() - 1;
		// Besides fixing the allowed forms, this check keeps the loop below within digits[8].
		if (n != 3 && n != 4 && n != 6 && n != 8)
			return false;
		int digits[8];
		for (size_t i = 0; i < n; i++)
			if ((digits[i] = HexDigit(value[i + 1])) < 0)
				return false;
		byte channels[4] = {0, 0, 0, 255};
		if (n <= 4) {
			// One digit stands for itself doubled, and times 17 does just that: f is 15 * 17 =
			// 255. "#08f" gives 0, 136, 255, and alpha stays 255 when it isn't given.
			for (size_t i = 0; i < n; i++)
				channels[i] = byte(digits[i] * 17);
		} else {
			for (size_t i = 0; i < n / 2; i++)
				channels[i] = byte(digits[2 * i] * 16 + digits[2 * i + 1]);
		}
		colour = Colourb(channels[0], channels[1], channels[2], channels[3]);
		return true;
	}
	size_t open = value.find('(');
	if (open != String::npos) {
		// Since the last character is ')', the '(' lies before it, and the length size - open - 2
		// below can't wrap around.
		if (value.back() != ')')
			return false;
		String function = StringUtilities::StripWhitespace(value.substr(0, open));
		StringList args;
		StringUtilities::ExpandString(args, value.substr(open + 1, value.size() - open - 2), ',');
		if (function == "rgb" || function == "rgba") {
			if (args.size() != (function == "rgba" ? 4u : 3u))
				return false;
			// The fourth argument uses the same 0..255 or percentage scale as the colours. In
			// hsla() below, alpha runs from 0 to 1 instead, so 0.5 there gives 128.
			byte c[4] = {0, 0, 0, 255};
			for (size_t i = 0; i < args.size(); i++)
				if (!ParseChannel(args[i], c[i]))
					return false;
			colour = Colourb(c[0], c[1], c[2], c[3]);
			return true;
		}
		if (function == "hsl" || function == "hsla") {
			if (args.size() != (function == "hsla" ? 4u : 3u))
				return false;
			float h, s, l, a = 1.f;
			// Saturation and lightness must carry '%'. The empty tests come first because back()
			// on an empty string is undefined.
			if (!ParseFloat(args[0], h) || args[1].empty() || args[1].back() != '%' || args[2].empty() ||
				args[2].back() != '%' || !ParseFloat(args[1].substr(0, args[1].size() - 1), s) ||
				!ParseFloat(args[2].substr(0, args[2].size() - 1), l))
				return false;
			if (args.size() == 4 && !ParseFloat(args[3], a))
				return false;
			// fmod keeps the sign of its input, so 360 is added and the result folded again: -120
			// becomes 240, then 0.667 of the circle.
			h = std::fmod(std::fmod(h, 360.f) + 360.f, 360.f) / 360.f;
			s = std::clamp(s / 100.f, 0.f, 1.f);
			l = std::clamp(l / 100.f, 0.f, 1.f);
			// For hsl(120, 100%, 50%) q is 0.5 + 1 - 0.5 = 1 and p is 0. Green at hue 1/3 lies on
			// the flat part and gets 1, red and blue get 0, so the colour is 0, 255, 0.
			float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
			float p = 2 * l - q;
			auto channel = [](float v) { return byte(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
			colour = Colourb(channel(HueToRgb(p, q, h + 1.f / 3)), channel(HueToRgb(p, q, h)),
				channel(HueToRgb(p, q, h - 1.f / 3)), channel(a));
			return true;
		}
		return false;
	}
	for (const NamedColour& named : named_colours) {
		if (value == named.name) {
			colour = named.colour;
			return true;
		}
	}
	return false;
}

bool PropertyParserColour::ParseValue(Property& property, const String& value, const ParameterMap&) const {
	Colourb colour;
	if (!ParseColour(colour, value))
		return false;
	property.value = Variant(colour);
	property.unit = Unit::COLOUR;
	return true;
}

namespace {
	// Arguments of one transform function, split at commas or white space.
	StringList SplitArguments(const String& text) {
		StringList out;
		String current;
		for (char c : text) {
			if (c == ',' || StringUtilities::IsWhitespace(c)) {
				// Empty pieces are dropped, so the comma and space in "10px, 5px" separate two
				// arguments, not three.
				if (!current.empty())
					out.push_back(current);
				current.clear();
			} else {
				current += c;
			}
		}
		if (!current.empty())
			out.push_back(current);
		return out;
	}

	// The number of arguments must match exactly, and out needs room for count values. A failure
	// midway leaves the earlier entries written.
	bool ParseArgs(const StringList& args, Unit units, Unit zero_unit, NumericValue* out, size_t count) {
		if (args.size() != count)
			return false;
		for (size_t i = 0; i < count; i++) {
			float n;
			Unit u;
			if (!PropertyParserNumber::ParseNumber(args[i], n, u))
				return false;
			if (!Any(u & units)) {
				if (u == Unit::NUMBER && n == 0.f && zero_unit != Unit::UNKNOWN)
					u = zero_unit;
				else
					return false;
			}
			out[i] = {n, u};
		}
		return true;
	}
} // namespace

bool PropertyParserTransform::ParseValue(Property& property, const String& input, const ParameterMap&) const {
	String value = StringUtilities::StripWhitespace(input);
	if (StringUtilities::ToLower(value) == "none") {
		// "none" is stored as a null pointer, which the text output turns back into "none".
		property.value = Variant(TransformPtr());
		property.unit = Unit::TRANSFORM;
		return true;
	}
	auto transform = MakeShared<Transform>();
	size_t pos = 0;
	const Unit length = Unit::LENGTH_PERCENT;
	while (pos < value.size()) {
		while (pos < value.size() && StringUtilities::IsWhitespace(value[pos]))
			pos++;
		if (pos >= value.size())
			break;
		size_t open = value.find('(', pos);
		if (open == String::npos)
			return false;
		// A function ends at the first ')', so nested parentheses are not supported.
		size_t close = value.find(')', open);
		if (close == String::npos)
			return false;
		String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(value.substr(pos, open - pos)));
		StringList args = SplitArguments(value.substr(open + 1, close - open - 1));
		pos = close + 1;
		// Sized for matrix3d, the function with the most arguments.
		NumericValue v[16];
		// A bare 0 is taken as 0rad, but any other angle needs a unit: rotate(45) is refused.
		auto angles = [&](size_t n) { return ParseArgs(args, Unit::ANGLE, Unit::RAD, v, n); };
		auto numbers = [&](size_t n) { return ParseArgs(args, Unit::NUMBER, Unit::UNKNOWN, v, n); };
		auto lengths = [&](size_t n) { return ParseArgs(args, length, Unit::PX, v, n); };
		using namespace Transforms;
		// Each branch tests the name and then parses the arguments, so a known name with bad
		// arguments falls through to the final return false. Percentages are accepted for x and y
		// translations but not for translatez or perspective. rotate3d takes three plain numbers
		// and then an angle. skew with two angles converts both to radians first, because Skew2D
		// takes one unit for the pair and the arguments may differ, as in skew(10deg, 0.2rad).
		if (name == "translatex" && lengths(1)) transform->AddPrimitive(TranslateX(v[0].number, v[0].unit));
		else if (name == "translatey" && lengths(1)) transform->AddPrimitive(TranslateY(v[0].number, v[0].unit));
		else if (name == "translatez" && ParseArgs(args, Unit::LENGTH, Unit::PX, v, 1)) transform->AddPrimitive(TranslateZ(v[0].number, v[0].unit));
		else if (name == "translate" && args.size() == 1 && lengths(1)) transform->AddPrimitive(Translate2D(v[0], NumericValue(0, Unit::PX)));
		else if (name == "translate" && lengths(2)) transform->AddPrimitive(Translate2D(v[0], v[1]));
		else if (name == "translate3d" && args.size() == 3 && lengths(3)) transform->AddPrimitive(Translate3D(v[0], v[1], v[2]));
		else if (name == "scalex" && numbers(1)) transform->AddPrimitive(ScaleX(v[0].number));
		else if (name == "scaley" && numbers(1)) transform->AddPrimitive(ScaleY(v[0].number));
		else if (name == "scalez" && numbers(1)) transform->AddPrimitive(ScaleZ(v[0].number));
		else if (name == "scale" && args.size() == 1 && numbers(1)) transform->AddPrimitive(Scale2D(v[0].number));
		else if (name == "scale" && numbers(2)) transform->AddPrimitive(Scale2D(v[0].number, v[1].number));
		else if (name == "scale3d" && numbers(3)) transform->AddPrimitive(Scale3D(v[0].number, v[1].number, v[2].number));
		else if (name == "rotatex" && angles(1)) transform->AddPrimitive(RotateX(v[0].number, v[0].unit));
		else if (name == "rotatey" && angles(1)) transform->AddPrimitive(RotateY(v[0].number, v[0].unit));
		else if (name == "rotatez" && angles(1)) transform->AddPrimitive(RotateZ(v[0].number, v[0].unit));
		else if (name == "rotate" && angles(1)) transform->AddPrimitive(Rotate2D(v[0].number, v[0].unit));
		else if (name == "rotate3d" && args.size() == 4 && ParseArgs(StringList(args.begin(), args.begin() + 3), Unit::NUMBER, Unit::UNKNOWN, v, 3) &&
			ParseArgs(StringList(args.begin() + 3, args.end()), Unit::ANGLE, Unit::RAD, v + 3, 1))
			transform->AddPrimitive(Rotate3D(v[0].number, v[1].number, v[2].number, v[3].number, v[3].unit));
		else if (name == "skewx" && angles(1)) transform->AddPrimitive(SkewX(v[0].number, v[0].unit));
		else if (name == "skewy" && angles(1)) transform->AddPrimitive(SkewY(v[0].number, v[0].unit));
		else if (name == "skew" && args.size() == 1 && angles(1)) transform->AddPrimitive(Skew2D(v[0].number, 0, v[0].unit));
		else if (name == "skew" && args.size() == 2 && angles(2))
			transform->AddPrimitive(Skew2D(Transforms::ToRadians(v[0].number, v[0].unit), Transforms::ToRadians(v[1].number, v[1].unit), Unit::RAD));
		else if (name == "perspective" && ParseArgs(args, Unit::LENGTH, Unit::PX, v, 1)) transform->AddPrimitive(Perspective(v[0].number, v[0].unit));
		else if (name == "matrix" && numbers(6)) {
			Matrix2D m;
			for (int i = 0; i < 6; i++)
				m.values[i] = v[i].number;
			transform->AddPrimitive(m);
		} else if (name == "matrix3d" && numbers(16)) {
			Matrix3D m;
			for (int i = 0; i < 16; i++)
				m.values[i] = v[i].number;
			transform->AddPrimitive(m);
		} else
			return false;
	}
	// Blank text gets here without a primitive and is refused; an absent transform has to be
	// written as "none".
	if (transform->GetNumPrimitives() == 0)
		return false;
	property.value = Variant(TransformPtr(transform));
	property.unit = Unit::TRANSFORM;
	return true;
}

bool PropertyParserRatio::ParseValue(Property& property, const String& value, const ParameterMap&) const {
	size_t slash = value.find('/');
	if (slash == String::npos)
		return false;
	float a, b;
	// Both sides must be finite and above zero, so the ratio can be divided either way: "16/9" is
	// stored as (16, 9), while "16/0" and "1/2/3" are refused.
	if (!ParseFloat(StringUtilities::StripWhitespace(value.substr(0, slash)), a) ||
		!ParseFloat(StringUtilities::StripWhitespace(value.substr(slash + 1)), b) || a <= 0 || b <= 0)
		return false;
	property.value = Variant(Vector2f(a, b));
	property.unit = Unit::RATIO;
	return true;
}

bool PropertyParserUnsupported::ParseValue(Property& property, const String& value, const ParameterMap&) const {
	String v = StringUtilities::ToLower(StringUtilities::StripWhitespace(value));
	if (v.empty() || v == "none") {
		property.value = Variant();
		// The unit is set even though the value is empty, so the property still tells which kind
		// it belongs to.
		property.unit = unit_;
		return true;
	}
	// kind_ is held as a bare pointer, so its text has to outlive the parser.
	Log::Message(Log::LT_WARNING, "%s values are not supported yet: '%s'.", kind_, value.c_str());
	return false;
}

} // namespace Rml
