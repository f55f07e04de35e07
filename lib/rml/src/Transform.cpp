/*
 * Converts angles for transforms, compares two transform primitives by value and wraps a primitive
 * list as a property value.
 */
#include <RmlUi/Core/Property.h>
#include <RmlUi/Core/Transform.h>
#include <cstring>

namespace Rml {

float Transforms::ToRadians(float value, Unit unit) {
	// Only degrees are scaled, so 180 in DEG gives about 3.14159; a value in any other unit comes
	// back unchanged.
	if (unit == Unit::DEG)
		return value * 3.14159265358979323846f / 180.f;
	return value;
}

bool TransformPrimitive::operator==(const TransformPrimitive& o) const {
	// Tags are compared first, so the switch below can read the same member from both sides.
	if (type != o.type)
		return false;
	switch (type) {
	case MATRIX2D: return matrix_2d == o.matrix_2d;
	case MATRIX3D: return matrix_3d == o.matrix_3d;
	case TRANSLATEX: return translate_x == o.translate_x;
	case TRANSLATEY: return translate_y == o.translate_y;
	case TRANSLATEZ: return translate_z == o.translate_z;
	case TRANSLATE2D: return translate_2d == o.translate_2d;
	case TRANSLATE3D: return translate_3d == o.translate_3d;
	case SCALEX: return scale_x == o.scale_x;
	case SCALEY: return scale_y == o.scale_y;
	case SCALEZ: return scale_z == o.scale_z;
	case SCALE2D: return scale_2d == o.scale_2d;
	case SCALE3D: return scale_3d == o.scale_3d;
	case ROTATEX: return rotate_x == o.rotate_x;
	case ROTATEY: return rotate_y == o.rotate_y;
	case ROTATEZ: return rotate_z == o.rotate_z;
	case ROTATE2D: return rotate_2d == o.rotate_2d;
	case ROTATE3D: return rotate_3d == o.rotate_3d;
	case SKEWX: return skew_x == o.skew_x;
	case SKEWY: return skew_y == o.skew_y;
	case SKEW2D: return skew_2d == o.skew_2d;
	case PERSPECTIVE: return perspective == o.perspective;
	case DECOMPOSEDMATRIX4: return decomposed_matrix_4 == o.decomposed_matrix_4;
	}
	// Reached only by a tag without a case above; such a primitive compares unequal even to
	// itself.
	return false;
}

Property Transform::MakeProperty(PrimitiveList primitives) {
	// The list arrives by value and is moved into the shared Transform.
	return Property(MakeShared<Transform>(std::move(primitives)), Unit::TRANSFORM);
}

} // namespace Rml
