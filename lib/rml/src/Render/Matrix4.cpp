/*
 * Builds, combines, applies and inverts 4x4 transforms. Elements are addressed as (row, column)
 * and vectors are columns, so translation sits in column 3 and in A * B it is B that acts first.
 */
#include <RmlUi/Core/Matrix4.h>
#include <cmath>

namespace Rml {

Matrix4f Matrix4f::Identity() {
	// Only the diagonal is written, so this relies on a new matrix being all zeros.
	Matrix4f m;
	for (int i = 0; i < 4; i++)
		m(i, i) = 1;
	return m;
}

Matrix4f Matrix4f::FromRows(const float rows[16]) {
	Matrix4f m;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			m(r, c) = rows[4 * r + c];
	return m;
}

// Maps each range onto -1 to 1: with l = 0 and r = 800, x = 0 gives -1 and x = 800 gives 1.
// Passing b = 600 and t = 0 puts y = 0 at 1. The two bounds of a pair must differ, or the division
// is by zero.
Matrix4f Matrix4f::ProjectOrtho(float l, float r, float b, float t, float n, float f) {
	const float rows[16] = {2 / (r - l), 0, 0, -(r + l) / (r - l), 0, 2 / (t - b), 0, -(t + b) / (t - b), 0, 0, 2 / (f - n),
		-(f + n) / (f - n), 0, 0, 0, 1};
	return FromRows(rows);
}

Matrix4f Matrix4f::Translate(float x, float y, float z) {
	Matrix4f m = Identity();
	m(0, 3) = x;
	m(1, 3) = y;
	m(2, 3) = z;
	return m;
}

Matrix4f Matrix4f::Scale(float x, float y, float z) {
	Matrix4f m = Identity();
	m(0, 0) = x;
	m(1, 1) = y;
	m(2, 2) = z;
	return m;
}

Matrix4f Matrix4f::RotateZ(float radians) {
	Matrix4f m = Identity();
	const float c = std::cos(radians), s = std::sin(radians);
	m(0, 0) = c;
	m(0, 1) = -s;
	m(1, 0) = s;
	m(1, 1) = c;
	return m;
}

// x gains y * tan(angle_x): at 45 degrees (0, 10) moves to (10, 10).
Matrix4f Matrix4f::Skew(float angle_x, float angle_y) {
	Matrix4f m = Identity();
	m(0, 1) = std::tan(angle_x);
	m(1, 0) = std::tan(angle_y);
	return m;
}

Matrix4f Matrix4f::operator*(const Matrix4f& o) const {
	Matrix4f out;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++) {
			float sum = 0;
			for (int k = 0; k < 4; k++)
				sum += (*this)(r, k) * o(k, c);
			out(r, c) = sum;
		}
	return out;
}

Vector4f Matrix4f::operator*(const Vector4f& v) const {
	const float in[4] = {v.x, v.y, v.z, v.w};
	float out[4] = {};
	for (int r = 0; r < 4; r++)
		for (int k = 0; k < 4; k++)
			out[r] += (*this)(r, k) * in[k];
	return {out[0], out[1], out[2], out[3]};
}

Vector2f Matrix4f::TransformPoint(Vector2f p) const {
	Vector4f v = (*this) * Vector4f{p.x, p.y, 0, 1};
	// Affine transforms leave w at 1 and need no division; at w = 0 the undivided coordinates are
	// returned.
	if (v.w != 0 && v.w != 1)
		return {v.x / v.w, v.y / v.w};
	return {v.x, v.y};
}

bool Matrix4f::Invert(Matrix4f& inverse) const {
	// Gauss-Jordan on the rows with partial pivoting.
	double a[4][8];
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++) {
			// The left half is reduced to the identity, which turns the right half into the
			// inverse.
			a[r][c] = (*this)(r, c);
			a[r][c + 4] = r == c ? 1 : 0;
		}
	for (int c = 0; c < 4; c++) {
		int pivot = c;
		for (int r = c + 1; r < 4; r++)
			if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
				pivot = r;
		// No usable pivot means the matrix is singular; inverse has not been written yet.
		if (std::fabs(a[pivot][c]) < 1e-12)
			return false;
		for (int k = 0; k < 8; k++)
			std::swap(a[c][k], a[pivot][k]);
		// Copied first, because the loop overwrites a[c][c] itself.
		const double d = a[c][c];
		for (int k = 0; k < 8; k++)
			a[c][k] /= d;
		for (int r = 0; r < 4; r++)
			if (r != c) {
				const double f = a[r][c];
				for (int k = 0; k < 8; k++)
					a[r][k] -= f * a[c][k];
			}
	}
	// Written only at the end, so inverse may be this same matrix.
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			inverse(r, c) = float(a[r][c + 4]);
	return true;
}

// Compares exactly, without a tolerance.
bool Matrix4f::operator==(const Matrix4f& o) const {
	for (int i = 0; i < 16; i++)
		if (m_[i] != o.m_[i])
			return false;
	return true;
}

} // namespace Rml
