/*
 * Holds one value of many kinds next to a tag that names its kind, and converts on reading. Each
 * constructor sets the tag and the storage together, and Get picks its conversion at compile time
 * from the requested type, then checks at run time whether the stored value can supply it. A read
 * that cannot be met gives the caller's default instead of failing.
 */
#pragma once
#include "Types.h"
#include <type_traits>
#include <variant>

namespace Rml {

// Tagged value used for attributes, event parameters and property values.
class Variant {
public:
	enum Type {
		NONE = '-',
		BOOL = 'B',
		BYTE = 'b',
		CHAR = 'c',
		FLOAT = 'f',
		DOUBLE = 'd',
		INT = 'i',
		INT64 = 'I',
		UINT = 'u',
		UINT64 = 'U',
		STRING = 's',
		VECTOR2 = '2',
		VECTOR3 = '3',
		VECTOR4 = '4',
		COLOURF = 'g',
		COLOURB = 'h',
		SCRIPTINTERFACE = 'p',
		TRANSFORMPTR = 't',
		TRANSITIONLIST = 'T',
		ANIMATIONLIST = 'A',
		DECORATORSPTR = 'D',
		FILTERSPTR = 'F',
		FONTEFFECTSPTR = 'E',
		COLORSTOPLIST = 'C',
		BOXSHADOWLIST = 'S',
		VOIDPTR = '*',
	};

	Variant() = default;
	Variant(bool v) : type_(BOOL), data_(v) {}
	Variant(byte v) : type_(BYTE), data_(v) {}
	Variant(char v) : type_(CHAR), data_(v) {}
	Variant(float v) : type_(FLOAT), data_(v) {}
	Variant(double v) : type_(DOUBLE), data_(v) {}
	Variant(int v) : type_(INT), data_(v) {}
	Variant(int64_t v) : type_(INT64), data_(v) {}
	Variant(unsigned int v) : type_(UINT), data_(v) {}
	Variant(uint64_t v) : type_(UINT64), data_(v) {}
	// A null pointer becomes an empty string, so the tag is still STRING and not NONE.
	Variant(const char* v) : type_(STRING), data_(String(v ? v : "")) {}
	Variant(const String& v) : type_(STRING), data_(v) {}
	Variant(String&& v) : type_(STRING), data_(std::move(v)) {}
	Variant(Vector2f v) : type_(VECTOR2), data_(v) {}
	Variant(Vector3f v) : type_(VECTOR3), data_(v) {}
	Variant(Vector4f v) : type_(VECTOR4), data_(v) {}
	Variant(Colourf v) : type_(COLOURF), data_(v) {}
	Variant(Colourb v) : type_(COLOURB), data_(v) {}
	Variant(ScriptInterface* v) : type_(SCRIPTINTERFACE), data_(v) {}
	Variant(TransformPtr v) : type_(TRANSFORMPTR), data_(std::move(v)) {}
	Variant(void* v) : type_(VOIDPTR), data_(v) {}
	// Enums are stored as INT, and Get casts the number back to the enum type.
	template <typename T, typename = std::enable_if_t<std::is_enum_v<T>>> Variant(T v) : Variant(static_cast<int>(v)) {}

	Type GetType() const { return type_; }
	void Clear() { *this = Variant(); }

	// Converts between numbers, strings and booleans where that makes sense;
	// otherwise returns the default.
	template <typename T> T Get(T default_value = T()) const;
	// Does no conversion: T must be exactly the stored type, otherwise std::get throws. The
	// reference ends when this value is assigned or destroyed.
	template <typename T> const T& GetReference() const { return std::get<T>(data_); }

	// Tags are compared first, so an INT 1 and a FLOAT 1 are not equal.
	bool operator==(const Variant& o) const { return type_ == o.type_ && data_ == o.data_; }
	bool operator!=(const Variant& o) const { return !(*this == o); }

private:
	using Storage = std::variant<std::monostate, bool, byte, char, float, double, int, int64_t, unsigned int, uint64_t, String,
		Vector2f, Vector3f, Vector4f, Colourf, Colourb, ScriptInterface*, TransformPtr, void*>;
	bool GetNumber(double& out) const;
	bool GetString(String& out) const;

	Type type_ = NONE;
	Storage data_;
};

template <typename T> T Variant::Get(T default_value) const {
	if constexpr (std::is_same_v<T, String>) {
		String s;
		return GetString(s) ? s : default_value;
	} else if constexpr (std::is_same_v<T, bool>) {
		double d;
		// The two words are matched exactly; other strings go on to GetNumber, where a nonzero
		// result means true.
		if (type_ == STRING) {
			const String& s = std::get<String>(data_);
			if (s == "true")
				return true;
			if (s == "false")
				return false;
		}
		return GetNumber(d) ? d != 0.0 : default_value;
	} else if constexpr (std::is_enum_v<T>) {
		double d;
		return GetNumber(d) ? static_cast<T>(static_cast<int>(d)) : default_value;
	} else if constexpr (std::is_arithmetic_v<T>) {
		double d;
		// The cast drops the fraction for integer targets, so 2.9 read as an int gives 2.
		return GetNumber(d) ? static_cast<T>(d) : default_value;
	} else if constexpr (std::is_same_v<T, Colourb>) {
		if (type_ == COLOURB)
			return std::get<Colourb>(data_);
		if (type_ == COLOURF) {
			const Colourf& c = std::get<Colourf>(data_);
			// Clamps to 0..1 before scaling, so 0.5 becomes 128 and 1.7 becomes 255 rather than
			// wrapping.
			auto ch = [](float f) { return byte(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); };
			return Colourb(ch(c.red), ch(c.green), ch(c.blue), ch(c.alpha));
		}
		return default_value;
	} else if constexpr (std::is_same_v<T, Colourf>) {
		if (type_ == COLOURF)
			return std::get<Colourf>(data_);
		if (type_ == COLOURB) {
			const Colourb& c = std::get<Colourb>(data_);
			return Colourf(c.red / 255.f, c.green / 255.f, c.blue / 255.f, c.alpha / 255.f);
		}
		return default_value;
	} else {
		if (const T* p = std::get_if<T>(&data_))
			return *p;
		return default_value;
	}
}

} // namespace Rml
