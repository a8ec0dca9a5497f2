// Whole and half powers by multiplication (and one square root) rather than through
// pow's logarithm and exponential: x^16 and x^2.5 for x >= 0.
float power16(float x)
{
    float x2 = x * x;
    float x4 = x2 * x2;
    float x8 = x4 * x4;
    return x8 * x8;
}

float power25(float x)
{
    return x * x * sqrt(x);
}
