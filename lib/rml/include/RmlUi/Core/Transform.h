/*
 * Models a transform as an ordered list of tagged primitives. Each function, such as a rotation,
 * has a small struct that stores its arguments either as numbers with units or as plain floats.
 * TransformPrimitive wraps one such struct in a union and records which one it is, and Transform
 * holds the list. Code that reads a primitive must look at the type first and then use the
 * matching union member.
 */
#pragma once
#include "NumericValue.h"
#include "Types.h"

namespace Rml {

// A forward declaration is enough to declare MakeProperty below, but code that calls it needs the
// full Property type.
class Property;

namespace Transforms {
	// Translations and perspective keep their unit until layout resolves them;
	// angles are stored in radians, scales and matrices as plain numbers.
	template <size_t N> struct UnresolvedPrimitive {
		NumericValue values[N];
		bool operator==(const UnresolvedPrimitive& o) const {
			for (size_t i = 0; i < N; i++)
				if (!(values[i] == o.values[i]))
					return false;
			return true;
		}
	};
	template <size_t N> struct ResolvedPrimitive {
		float values[N] = {};
		// Compares exactly, with no tolerance: a full turn differs from a zero angle, and a NaN
		// makes a primitive unequal even to itself.
		bool operator==(const ResolvedPrimitive& o) const {
			for (size_t i = 0; i < N; i++)
				if (values[i] != o.values[i])
					return false;
			return true;
		}
	};
	// The rotation and skew constructors below convert through this, so their stored values no
	// longer carry a unit. RotateZ(180) in degrees stores about 3.1416.
	float ToRadians(float value, Unit unit);

	// Neither matrix struct has a constructor, so a default-made one is all zeros and not the
	// identity. Every entry has to be filled in.
	struct Matrix2D : ResolvedPrimitive<6> {};
	struct Matrix3D : ResolvedPrimitive<16> {};
	struct TranslateX : UnresolvedPrimitive<1> { TranslateX(float x = 0, Unit unit = Unit::PX) { values[0] = {x, unit}; } };
	struct TranslateY : UnresolvedPrimitive<1> { TranslateY(float y = 0, Unit unit = Unit::PX) { values[0] = {y, unit}; } };
	struct TranslateZ : UnresolvedPrimitive<1> { TranslateZ(float z = 0, Unit unit = Unit::PX) { values[0] = {z, unit}; } };
	struct Translate2D : UnresolvedPrimitive<2> {
		// One unit serves both axes, so Translate2D(10.f, 20.f) means 10px and 20px. The overload
		// below takes a unit per axis.
		Translate2D(float x = 0, float y = 0, Unit unit = Unit::PX) { values[0] = {x, unit}; values[1] = {y, unit}; }
		Translate2D(NumericValue x, NumericValue y) { values[0] = x; values[1] = y; }
	};
	struct Translate3D : UnresolvedPrimitive<3> {
		Translate3D(float x = 0, float y = 0, float z = 0, Unit unit = Unit::PX) {
			values[0] = {x, unit}; values[1] = {y, unit}; values[2] = {z, unit};
		}
		Translate3D(NumericValue x, NumericValue y, NumericValue z) { values[0] = x; values[1] = y; values[2] = z; }
	};
	struct ScaleX : ResolvedPrimitive<1> { ScaleX(float v = 1) { values[0] = v; } };
	struct ScaleY : ResolvedPrimitive<1> { ScaleY(float v = 1) { values[0] = v; } };
	struct ScaleZ : ResolvedPrimitive<1> { ScaleZ(float v = 1) { values[0] = v; } };
	struct Scale2D : ResolvedPrimitive<2> {
		// A single argument scales both axes: Scale2D(2) stores 2, 2.
		Scale2D(float xy = 1) { values[0] = values[1] = xy; }
		Scale2D(float x, float y) { values[0] = x; values[1] = y; }
	};
	struct Scale3D : ResolvedPrimitive<3> {
		// Unlike Scale2D, a single argument sets x alone: Scale3D(2) stores 2, 1, 1.
		Scale3D(float x = 1, float y = 1, float z = 1) { values[0] = x; values[1] = y; values[2] = z; }
	};
	struct RotateX : ResolvedPrimitive<1> { RotateX(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct RotateY : ResolvedPrimitive<1> { RotateY(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct RotateZ : ResolvedPrimitive<1> { RotateZ(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct Rotate2D : ResolvedPrimitive<1> { Rotate2D(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct Rotate3D : ResolvedPrimitive<4> {
		// The first three values are the axis, stored as given without normalising; the fourth is
		// the angle and the only one converted. The default axis is z.
		Rotate3D(float x = 0, float y = 0, float z = 1, float angle = 0, Unit unit = Unit::DEG) {
			values[0] = x; values[1] = y; values[2] = z; values[3] = ToRadians(angle, unit);
		}
	};
	struct SkewX : ResolvedPrimitive<1> { SkewX(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct SkewY : ResolvedPrimitive<1> { SkewY(float angle = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(angle, unit); } };
	struct Skew2D : ResolvedPrimitive<2> {
		// An omitted y angle stays zero, so Skew2D(30) skews along one axis only, by about 0.5236
		// radians.
		Skew2D(float x = 0, float y = 0, Unit unit = Unit::DEG) { values[0] = ToRadians(x, unit); values[1] = ToRadians(y, unit); }
	};
	struct Perspective : UnresolvedPrimitive<1> { Perspective(float d = 0, Unit unit = Unit::PX) { values[0] = {d, unit}; } };
	struct DecomposedMatrix4 {
		// Everything starts at zero, scale and quaternion included, so a default-made value is not
		// the identity decomposition.
		float perspective[4] = {}, quaternion[4] = {}, translation[3] = {}, scale[3] = {}, skew[3] = {};
		bool operator==(const DecomposedMatrix4&) const = default;
	};
} // namespace Transforms

// A tagged union. Each constructor sets the type and the matching member together; both are
// public, so code that changes one by hand must change the other too.
struct TransformPrimitive {
	// Enumerators, constructors and union members match one to one. A new kind of primitive needs
	// all three, and the comparison has to know it as well.
	enum Type {
		MATRIX2D, MATRIX3D, TRANSLATEX, TRANSLATEY, TRANSLATEZ, TRANSLATE2D, TRANSLATE3D, SCALEX, SCALEY, SCALEZ, SCALE2D,
		SCALE3D, ROTATEX, ROTATEY, ROTATEZ, ROTATE2D, ROTATE3D, SKEWX, SKEWY, SKEW2D, PERSPECTIVE, DECOMPOSEDMATRIX4
	};

	// These constructors are implicit, so a function struct can be passed where a primitive is
	// expected, as in AddPrimitive(Transforms::RotateZ(90)).
	TransformPrimitive(Transforms::Matrix2D p) : type(MATRIX2D) { matrix_2d = p; }
	TransformPrimitive(Transforms::Matrix3D p) : type(MATRIX3D) { matrix_3d = p; }
	TransformPrimitive(Transforms::TranslateX p) : type(TRANSLATEX) { translate_x = p; }
	TransformPrimitive(Transforms::TranslateY p) : type(TRANSLATEY) { translate_y = p; }
	TransformPrimitive(Transforms::TranslateZ p) : type(TRANSLATEZ) { translate_z = p; }
	TransformPrimitive(Transforms::Translate2D p) : type(TRANSLATE2D) { translate_2d = p; }
	TransformPrimitive(Transforms::Translate3D p) : type(TRANSLATE3D) { translate_3d = p; }
	TransformPrimitive(Transforms::ScaleX p) : type(SCALEX) { scale_x = p; }
	TransformPrimitive(Transforms::ScaleY p) : type(SCALEY) { scale_y = p; }
	TransformPrimitive(Transforms::ScaleZ p) : type(SCALEZ) { scale_z = p; }
	TransformPrimitive(Transforms::Scale2D p) : type(SCALE2D) { scale_2d = p; }
	TransformPrimitive(Transforms::Scale3D p) : type(SCALE3D) { scale_3d = p; }
	TransformPrimitive(Transforms::RotateX p) : type(ROTATEX) { rotate_x = p; }
	TransformPrimitive(Transforms::RotateY p) : type(ROTATEY) { rotate_y = p; }
	TransformPrimitive(Transforms::RotateZ p) : type(ROTATEZ) { rotate_z = p; }
	TransformPrimitive(Transforms::Rotate2D p) : type(ROTATE2D) { rotate_2d = p; }
	TransformPrimitive(Transforms::Rotate3D p) : type(ROTATE3D) { rotate_3d = p; }
	TransformPrimitive(Transforms::SkewX p) : type(SKEWX) { skew_x = p; }
	TransformPrimitive(Transforms::SkewY p) : type(SKEWY) { skew_y = p; }
	TransformPrimitive(Transforms::Skew2D p) : type(SKEW2D) { skew_2d = p; }
	TransformPrimitive(Transforms::Perspective p) : type(PERSPECTIVE) { perspective = p; }
	TransformPrimitive(Transforms::DecomposedMatrix4 p) : type(DECOMPOSEDMATRIX4) { decomposed_matrix_4 = p; }

	// Cannot be defaulted, because the language deletes a defaulted comparison for a class with an
	// anonymous union.
	bool operator==(const TransformPrimitive& o) const;

	Type type;
	// Members must stay trivially copyable: one with its own copy constructor or destructor would
	// delete that of TransformPrimitive, and the list could no longer copy its items. The largest
	// float member, the decomposed matrix, has 17 floats, so even a ScaleX takes up at least that
	// much room.
	union {
		Transforms::Matrix2D matrix_2d;
		Transforms::Matrix3D matrix_3d;
		Transforms::TranslateX translate_x;
		Transforms::TranslateY translate_y;
		Transforms::TranslateZ translate_z;
		Transforms::Translate2D translate_2d;
		Transforms::Translate3D translate_3d;
		Transforms::ScaleX scale_x;
		Transforms::ScaleY scale_y;
		Transforms::ScaleZ scale_z;
		Transforms::Scale2D scale_2d;
		Transforms::Scale3D scale_3d;
		Transforms::RotateX rotate_x;
		Transforms::RotateY rotate_y;
		Transforms::RotateZ rotate_z;
		Transforms::Rotate2D rotate_2d;
		Transforms::Rotate3D rotate_3d;
		Transforms::SkewX skew_x;
		Transforms::SkewY skew_y;
		Transforms::Skew2D skew_2d;
		Transforms::Perspective perspective;
		Transforms::DecomposedMatrix4 decomposed_matrix_4;
	};
};

// The order of the list matters, since transforms do not commute: moving and then rotating differs
// from rotating and then moving.
class Transform {
public:
	using PrimitiveList = std::vector<TransformPrimitive>;

	// Takes the list by value and moves it in, so a temporary is not copied. With no argument the
	// transform has no primitives.
	Transform(PrimitiveList primitives = {}) : primitives_(std::move(primitives)) {}
	static Property MakeProperty(PrimitiveList primitives);

	void ClearPrimitives() { primitives_.clear(); }
	void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
	int GetNumPrimitives() const { return int(primitives_.size()); }
	// The index is not checked and must lie from 0 to GetNumPrimitives() - 1; a negative one turns
	// into a huge size_t.
	const TransformPrimitive& GetPrimitive(int i) const { return primitives_[size_t(i)]; }
	// Hands out the list itself. Edits take effect at once, also for other holders of the same
	// TransformPtr.
	PrimitiveList& GetPrimitives() { return primitives_; }
	const PrimitiveList& GetPrimitives() const { return primitives_; }
	// Equal only if both lists have the same length and equal primitives in the same order.
	bool operator==(const Transform& o) const { return primitives_ == o.primitives_; }

private:
	PrimitiveList primitives_;
};

} // namespace Rml
