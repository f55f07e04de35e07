/*
 * Supplies the vocabulary that the other headers build on. Aliases put standard containers and
 * smart pointers under the engine's own names, and small value templates hold vectors and colours.
 * The forward declarations let headers name classes by pointer or reference without including
 * them. Elements are owned through ElementPtr, which releases them with a custom deleter, while
 * the resource handles are bare integers that release nothing when they go out of scope.
 */
#pragma once
// Basic types of the UI document engine: strings, vectors, colours, smart pointers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Rml {

using byte = unsigned char;
using String = std::string;
using StringList = std::vector<String>;
template <typename T> using Vector = std::vector<T>;
template <typename T> using SharedPtr = std::shared_ptr<T>;
template <typename T> using UniquePtr = std::unique_ptr<T>;
// Forwards the arguments, so temporaries are moved into the constructor, which must be public for
// std::make_shared to reach it.
template <typename T, typename... Args> inline SharedPtr<T> MakeShared(Args&&... args) {
	return std::make_shared<T>(std::forward<Args>(args)...);
}
template <typename T, typename... Args> inline UniquePtr<T> MakeUnique(Args&&... args) {
	return std::make_unique<T>(std::forward<Args>(args)...);
}

template <typename Type> struct Vector2 {
	Type x = Type(), y = Type();
	constexpr Vector2() = default;
	// Fills both components and is implicit, so a lone number works as a vector: Vector2i(3, 4) +
	// 1 gives (4, 5).
	constexpr Vector2(Type v) : x(v), y(v) {}
	constexpr Vector2(Type x_, Type y_) : x(x_), y(y_) {}
	constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
	constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
	constexpr Vector2 operator-() const { return {-x, -y}; }
	constexpr Vector2 operator*(Type s) const { return {x * s, y * s}; }
	// With int components the division truncates toward zero, so (7, -7) / 2 gives (3, -3), and s
	// must not be zero.
	constexpr Vector2 operator/(Type s) const { return {x / s, y / s}; }
	constexpr Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
	constexpr Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
	constexpr bool operator==(const Vector2& o) const = default;
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Has no constructors, unlike Vector2, so it is filled with braces; components left out are zero.
template <typename Type> struct Vector3 {
	Type x = Type(), y = Type(), z = Type();
	constexpr bool operator==(const Vector3& o) const = default;
};
template <typename Type> struct Vector4 {
	Type x = Type(), y = Type(), z = Type(), w = Type();
	constexpr bool operator==(const Vector4& o) const = default;
};
using Vector3f = Vector3<float>;
using Vector4f = Vector4<float>;

// AlphaDefault is both the alpha used when none is given and the value of full opacity, 255 for
// bytes and 1 for floats. PremultipliedAlpha changes no member; it makes straight and
// premultiplied colours separate types, so one cannot be passed for the other by mistake.
template <typename ColourType, int AlphaDefault, bool PremultipliedAlpha> struct Colour {
	// A default colour is opaque black, not transparent.
	ColourType red = ColourType(), green = ColourType(), blue = ColourType(), alpha = ColourType(AlphaDefault);
	constexpr Colour() = default;
	// Makes a grey. With two arguments the second is alpha, not green: Colourb(128, 64) is 128,
	// 128, 128 at alpha 64.
	constexpr Colour(ColourType rgb, ColourType a = ColourType(AlphaDefault)) : red(rgb), green(rgb), blue(rgb), alpha(a) {}
	constexpr Colour(ColourType r, ColourType g, ColourType b, ColourType a = ColourType(AlphaDefault))
		: red(r), green(g), blue(b), alpha(a) {}
	constexpr bool operator==(const Colour& o) const = default;
	// Channel times alpha over the alpha range, as the render interface expects.
	Colour<ColourType, AlphaDefault, true> ToPremultiplied() const {
		// Bytes are promoted to int before multiplying, so 255 * 255 does not overflow. The
		// division truncates: red 200 at alpha 128 gives 25600 / 255, stored as 100. Full alpha
		// leaves the channels unchanged.
		return {ColourType(red * alpha / AlphaDefault), ColourType(green * alpha / AlphaDefault),
			ColourType(blue * alpha / AlphaDefault), alpha};
	}
};
using Colourb = Colour<byte, 255, false>;
using ColourbPremultiplied = Colour<byte, 255, true>;
using Colourf = Colour<float, 1, false>;

class Element;
class ElementDocument;
class Context;
class Event;
class EventListener;
class Property;
class PropertyDefinition;
class PropertyParser;
class StyleSheet;
class StyleSheetContainer;
class Transform;
class ScriptInterface;
class RenderInterface;
class TextInputHandler;
class ElementInstancer;
class Variant;

// A Unicode code point.
enum class Character : char32_t { Null, Replacement = 0xfffd };

using ElementList = std::vector<Element*>;
using TransformPtr = SharedPtr<Transform>;
using TextureHandle = uintptr_t;
using CompiledGeometryHandle = uintptr_t;
using FileHandle = uintptr_t;

// Releases an element through the instancer that made it.
template <typename T> struct Releaser {
	void operator()(T* object) const;
};
// Declares the specialisation ahead of any use of ElementPtr, as the language requires; otherwise
// the general template could be instantiated for Element.
template <> void Releaser<Element>::operator()(Element* element) const;
// unique_ptr skips its deleter when it holds null, so an empty pointer releases nothing.
template <typename T> using UniqueReleaserPtr = std::unique_ptr<T, Releaser<T>>;
using ElementPtr = UniqueReleaserPtr<Element>;

} // namespace Rml
