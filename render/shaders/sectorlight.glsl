// Shared by the sector programs: sun and sky light on a structure texel, with the light
// buffer's shadow (red) and ambient occlusion (green) at this pixel.
uniform vec2 ooresolution;
uniform sampler2D tex_shadowmap;
varying vec3 viewvector;
varying vec3 normal;
varying vec3 lightvector;

vec3 sectorlight(vec3 t)
{
    vec4 light = texture2D(tex_shadowmap, gl_FragCoord.xy * ooresolution);
    float c = dot(normalize(lightvector), normalize(normal));
    vec3 ambient = gl_LightSource[0].ambient.rgb;
    vec3 diffuse = gl_LightSource[0].diffuse.rgb;
    return t * light.g * ambient * (0.75 + 0.25 * c) +
           (0.25 * t + 0.25) * diffuse * (max(c, 0.0) * light.r * 0.75);
}
