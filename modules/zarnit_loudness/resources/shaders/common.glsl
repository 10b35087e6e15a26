// Declarations and helpers every fragment program starts with. Pixels are frame-buffer pixels
// counted from the bottom left; hud is the viewport with y counted from the top.
uniform vec4 resolution;
uniform vec4 hud;
uniform vec2 center;
uniform vec4 background;
uniform vec4 foreground;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;
uniform vec4 themeParam;
uniform float deltaFieldWeight;
uniform vec4 deltaFieldParam;
uniform vec4 shaderParam;
uniform vec4 panelParam;

varying vec4 fragmentColour;
varying vec2 fragmentUv;
varying vec2 fragmentPixel;
varying float fragmentRow;
varying float fragmentBuckets;
varying float fragmentOffset;

// The frame-buffer size over the reference size 1024 x 576.
vec2 resolutionScale()
{
    return resolution.xy / themeParam.xy;
}

vec2 edgeWidth()
{
    return 2.0 * resolutionScale();
}

// The viewport as (left, bottom, right, top).
vec4 viewportBox()
{
    return vec4 (hud.x, resolution.y - hud.y - hud.w, hud.x + hud.z, resolution.y - hud.y);
}

bool insideBox (vec2 p, vec4 box)
{
    return p.x >= box.x && p.x < box.z && p.y >= box.y && p.y < box.w;
}

bool insideInnerViewport (vec2 p)
{
    vec2 edge = edgeWidth();
    vec4 box = viewportBox();
    return insideBox (p, vec4 (box.xy + edge, box.zw - edge));
}

float brightnessOf (vec3 c)
{
    return (c.r + c.g + c.b) / 3.0;
}

vec4 panelColourAt (vec2 p, float weight)
{
    float b = brightnessOf (texture2D (panelTexture, p / resolution.xy).rgb);
    return mix (background, foreground, b * weight);
}

// Interleaved gradient noise at the integer pixel.
float noiseAt (vec2 p)
{
    return fract (52.9829189 * fract (dot (floor (p), vec2 (0.06711056, 0.00583715))));
}

float vignette (vec2 uv, float strength)
{
    vec2 d = uv - 0.5;
    return 1.0 - strength * smoothstep (0.12, 0.50, dot (d, d));
}
