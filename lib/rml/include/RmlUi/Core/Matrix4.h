#pragma once
#include "Types.h"

namespace Rml {

// 4x4 float matrix stored column by column: row r, column c at data()[4c + r].
class ColumnMajorMatrix4f {
public:
	ColumnMajorMatrix4f() = default; // zeros
	static ColumnMajorMatrix4f Identity();
	static ColumnMajorMatrix4f FromRows(const float rows[16]);
	static ColumnMajorMatrix4f ProjectOrtho(float l, float r, float b, float t, float n, float f);
	static ColumnMajorMatrix4f Translate(float x, float y, float z = 0);
	static ColumnMajorMatrix4f Scale(float x, float y, float z = 1);
	static ColumnMajorMatrix4f RotateZ(float radians);
	static ColumnMajorMatrix4f Skew(float angle_x, float angle_y);

	float& operator()(int row, int column) { return m_[4 * column + row]; }
	float operator()(int row, int column) const { return m_[4 * column + row]; }
	const float* operator[](int column) const { return m_ + 4 * column; }
	float* data() { return m_; }
	const float* data() const { return m_; }

	ColumnMajorMatrix4f operator*(const ColumnMajorMatrix4f& o) const;
	Vector4f operator*(const Vector4f& v) const;
	// The point (x, y, 0, 1) through the matrix, divided by w.
	Vector2f TransformPoint(Vector2f p) const;
	bool Invert(ColumnMajorMatrix4f& inverse) const;
	bool operator==(const ColumnMajorMatrix4f& o) const;

private:
	float m_[16] = {};
};
using Matrix4f = ColumnMajorMatrix4f;

} // namespace Rml
