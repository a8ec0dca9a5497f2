// Shared by the sky, window and glass programs: the atmosphere shell of radius R + H
// around a planet of radius R, sampled along a view segment (Rayleigh only).
uniform vec4 atmoconstant;    // k, world-to-atmosphere scale, H, R
uniform vec3 atmowavelength;  // per-channel factor of k: (5, 6, 8) / 8
uniform vec3 worldposition;   // the eye in atmosphere units

// Distance along the unit direction d from p (inside the sphere) to the sphere of radius r.
float spheredistance(vec3 p, vec3 d, float r)
{
    float pd = dot(p, d);
    return sqrt(max(r * r - (dot(p, p) - pd * pd), 0.0)) - pd;
}

// exp(-x * atmowavelength) from one exponential: the channels' factors are 5, 6 and 8
// eighths, so they are the 5th, 6th and 8th powers of exp(-x / 8).
vec3 wavelengthexp(float x)
{
    float q = exp(-0.125 * x);
    float q2 = q * q;
    float q4 = q2 * q2;
    return vec3(q4 * q, q4 * q2, q4 * q4);
}

// In-scattered light over the segment from the eye to eye + p along the unit view
// direction v, lit from the unit direction l, with n samples from the far end toward the
// eye. Alpha is the transmittance of the red channel at the last sample. Each sample's
// Rayleigh term over its extinction is its in-scattered light times the phase.
vec4 scatter(vec3 p, vec3 v, vec3 l, int n)
{
    float k = atmoconstant.x;
    float thickness = atmoconstant.z;
    float radius = atmoconstant.w;
    vec3 colour = vec3(0.0);
    float density = 0.0;
    float len = length(p);
    float mu = dot(v, l);
    float phase = 0.0596831 * (1.0 + mu * mu);
    float count = float(n);
    float seg = len / count;
    for (int i = 0; i < 4; i++) {
        if (i >= n) break;
        float f = 1.0 - (float(i) + 0.5) / count;
        vec3 s = worldposition + v * (len * f);
        float a = spheredistance(s, l, radius + thickness);
        float h = (length(s + l * (a * 0.0625)) - radius) / thickness;
        h = clamp(1.0 - h, 0.0, 1.0);
        h = h * h;
        density = 2.0 * h;
        vec3 inscatter = 20.0 * wavelengthexp(a * density * k);
        vec3 through = wavelengthexp(density * k * seg);
        colour = colour * through + inscatter * (phase * (vec3(1.0) - through));
    }
    return vec4(colour, exp(-len * density * k * 0.625));
}
