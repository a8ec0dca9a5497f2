// The eye distance packed into three 8-bit channels: 256s, units and 256ths of a unit.
vec4 encodeddistance(vec3 eyeposition)
{
    float d = length(eyeposition);
    vec3 encoded = floor(fract(d * vec3(0.0000152587890625, 0.00390625, 1.0)) * 256.0) / 255.0;
    return vec4(encoded, 1.0);
}
