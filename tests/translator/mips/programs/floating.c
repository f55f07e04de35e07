// Single and double precision arithmetic, conversions and compares.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
double lerp_d(double a, double b, double t) { return a + (b - a) * t; }

float length2(float x, float y, float z) { return __builtin_sqrtf(x * x + y * y + z * z); }
double length2_d(double x, double y) { return __builtin_sqrt(x * x + y * y); }

int to_int(float f) { return (int)f; }
int to_int_d(double d) { return (int)d; }
float from_int(int i) { return (float)i; }
double from_int_d(int i) { return (double)i; }
double widen(float f) { return f; }
float narrow(double d) { return (float)d; }

float absolute(float f) { return __builtin_fabsf(f); }
double absolute_d(double d) { return __builtin_fabs(d); }
float negate(float f) { return -f; }

// Each relation that holds adds its own weight, so a < b gives 1 + 2 = 3, equality 2 + 4 = 6 and a
// > b 8. With a NaN operand every relation is false and the sum is 0.
int compare(float a, float b) { return (a < b) + (a <= b) * 2 + (a == b) * 4 + (a > b) * 8; }
// The last term is >= here, unlike in compare, so equality gives 2 + 4 + 8 = 14.
int compare_d(double a, double b) { return (a < b) + (a <= b) * 2 + (a == b) * 4 + (a >= b) * 8; }

// Negative zero equals 0.0f, so both zeros take the fallback; a NaN divisor does not.
float divide(float a, float b) { return b != 0.0f ? a / b : 0.0f; }
double divide_d(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// out must not overlap m or v, because out[0] is written before v[0] is read for the next row.
void transform(float* out, const float* m, const float* v) {
    for (int i = 0; i < 4; i++) {
        out[i] = m[i * 4 + 0] * v[0] + m[i * 4 + 1] * v[1] + m[i * 4 + 2] * v[2] + m[i * 4 + 3] * v[3];
    }
}

float accumulate(const float* values, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; i++) {
        // Exactly 0.5 takes the else branch: {1.0, 0.5} gives 1.0 - 0.125 = 0.875.
        if (values[i] > 0.5f) sum += values[i];
        else sum -= values[i] * 0.25f;
    }
    return sum;
}
