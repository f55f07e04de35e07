/*
 * Turns a stored property back into style sheet text. A property that knows its definition asks it
 * first, since the definition holds the keyword names; the definition hands other values back as a
 * copy without a definition, and the unit then picks the format. Transforms are written function
 * by function from their primitives. The forms chosen for colours, ratios and transform functions
 * match what the property parsers read.
 */
#include "PropertyParsers.h"
#include <RmlUi/Core/Property.h>
#include <RmlUi/Core/PropertyDefinition.h>
#include <RmlUi/Core/Transform.h>
#include <cstdio>

namespace Rml {

// %g keeps six significant digits and drops trailing zeros: 1.50 gives "1.5" and 1234567 gives
// "1.23457e+06". The longest result is far shorter than the buffer.
static String FormatFloat(float f) {
	char buffer[32];
	std::snprintf(buffer, sizeof(buffer), "%g", double(f));
	return buffer;
}

static String FormatNumeric(NumericValue v) { return FormatFloat(v.number) + UnitSuffix(v.unit); }

static String TransformToString(const Transform* transform) {
	// A null pointer is how the transform parser stores "none".
	if (!transform)
		return "none";
	String out;
	// Angles in the primitives are taken as radians and written in degrees, so about 1.5708 comes
	// out as 90deg.
	const float to_deg = 180.f / 3.14159265358979323846f;
	for (const TransformPrimitive& p : transform->GetPrimitives()) {
		if (!out.empty())
			out += ' ';
		switch (p.type) {
		case TransformPrimitive::TRANSLATEX: out += "translateX(" + FormatNumeric(p.translate_x.values[0]) + ")"; break;
		case TransformPrimitive::TRANSLATEY: out += "translateY(" + FormatNumeric(p.translate_y.values[0]) + ")"; break;
		case TransformPrimitive::TRANSLATEZ: out += "translateZ(" + FormatNumeric(p.translate_z.values[0]) + ")"; break;
		case TransformPrimitive::TRANSLATE2D:
			out += "translate(" + FormatNumeric(p.translate_2d.values[0]) + ", " + FormatNumeric(p.translate_2d.values[1]) + ")";
			break;
		case TransformPrimitive::TRANSLATE3D:
			out += "translate3d(" + FormatNumeric(p.translate_3d.values[0]) + ", " + FormatNumeric(p.translate_3d.values[1]) + ", " +
				FormatNumeric(p.translate_3d.values[2]) + ")";
			break;
		case TransformPrimitive::SCALEX: out += "scaleX(" + FormatFloat(p.scale_x.values[0]) + ")"; break;
		case TransformPrimitive::SCALEY: out += "scaleY(" + FormatFloat(p.scale_y.values[0]) + ")"; break;
		case TransformPrimitive::SCALEZ: out += "scaleZ(" + FormatFloat(p.scale_z.values[0]) + ")"; break;
		case TransformPrimitive::SCALE2D:
			out += "scale(" + FormatFloat(p.scale_2d.values[0]) + ", " + FormatFloat(p.scale_2d.values[1]) + ")";
			break;
		case TransformPrimitive::SCALE3D:
			out += "scale3d(" + FormatFloat(p.scale_3d.values[0]) + ", " + FormatFloat(p.scale_3d.values[1]) + ", " +
				FormatFloat(p.scale_3d.values[2]) + ")";
			break;
		case TransformPrimitive::ROTATEX: out += "rotateX(" + FormatFloat(p.rotate_x.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::ROTATEY: out += "rotateY(" + FormatFloat(p.rotate_y.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::ROTATEZ: out += "rotateZ(" + FormatFloat(p.rotate_z.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::ROTATE2D: out += "rotate(" + FormatFloat(p.rotate_2d.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::ROTATE3D:
			out += "rotate3d(" + FormatFloat(p.rotate_3d.values[0]) + ", " + FormatFloat(p.rotate_3d.values[1]) + ", " +
				FormatFloat(p.rotate_3d.values[2]) + ", " + FormatFloat(p.rotate_3d.values[3] * to_deg) + "deg)";
			break;
		case TransformPrimitive::SKEWX: out += "skewX(" + FormatFloat(p.skew_x.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::SKEWY: out += "skewY(" + FormatFloat(p.skew_y.values[0] * to_deg) + "deg)"; break;
		case TransformPrimitive::SKEW2D:
			out += "skew(" + FormatFloat(p.skew_2d.values[0] * to_deg) + "deg, " + FormatFloat(p.skew_2d.values[1] * to_deg) + "deg)";
			break;
		case TransformPrimitive::PERSPECTIVE: out += "perspective(" + FormatNumeric(p.perspective.values[0]) + ")"; break;
		case TransformPrimitive::MATRIX2D:
		// Both matrix kinds share this loop: 6 values for 2D and 16 for 3D, written in index
		// order, the same order in which the transform parser fills them.
		case TransformPrimitive::MATRIX3D: {
			bool is2d = p.type == TransformPrimitive::MATRIX2D;
			const float* values = is2d ? p.matrix_2d.values : p.matrix_3d.values;
			out += is2d ? "matrix(" : "matrix3d(";
			for (int i = 0; i < (is2d ? 6 : 16); i++)
				out += (i ? ", " : "") + FormatFloat(values[i]);
			out += ")";
			break;
		}
		// The transform parser has no function of this name, so this text cannot be parsed back.
		case TransformPrimitive::DECOMPOSEDMATRIX4: out += "decomposed()"; break;
		}
	}
	return out;
}

String Property::ToString() const {
	if (definition) {
		String text;
		// When the definition finds no name for a keyword's number it returns false, and the
		// switch below takes over.
		if (definition->GetValue(text, *this))
			return text;
	}
	switch (unit) {
	case Unit::KEYWORD:
	case Unit::STRING: return value.Get<String>();
	case Unit::COLOUR: {
		// Alpha is written on the same 0..255 scale as the colours, which is how the parser reads
		// rgba(): half-transparent red is rgba(255,0,0,128).
		Colourb c = value.Get<Colourb>();
		return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
			std::to_string(c.alpha) + ")";
	}
	case Unit::TRANSFORM: {
		// The type is checked first because GetReference may be used only for the type the variant
		// really holds.
		if (value.GetType() != Variant::TRANSFORMPTR)
			return "none";
		return TransformToString(value.GetReference<TransformPtr>().get());
	}
	case Unit::RATIO: {
		Vector2f r = value.Get<Vector2f>();
		return FormatFloat(r.x) + "/" + FormatFloat(r.y);
	}
	default:
		if (Any(unit & Unit::NUMERIC))
			return FormatFloat(value.Get<float>()) + UnitSuffix(unit);
		return value.Get<String>();
	}
}

NumericValue Property::GetNumericValue() const {
	// A property with no numeric unit, such as a keyword or colour, gives a default-constructed
	// value, so callers should look at the unit before using the number.
	if (Any(unit & Unit::NUMERIC))
		return NumericValue(value.Get<float>(), unit);
	return NumericValue();
}

} // namespace Rml
