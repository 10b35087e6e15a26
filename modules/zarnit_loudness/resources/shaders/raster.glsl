// One panel's trace from a row of bucket data in the trace buffer. ROTATE (main axis vertical)
// and FLIP (meter texture mirrored across the cross axis) come before this text.
uniform samplerBuffer sourceTexture;
uniform vec4 rectOverscan;
uniform vec4 rectInner;
uniform vec4 rectOuter;
uniform vec4 mousePos;
uniform vec4 bandBounds;
uniform vec4 bandColor;
uniform vec4 traceParam;

// Main and cross components of a point or of a rectangle's origin and size.
vec2 axes (vec2 v) { return ROTATE ? v.yx : v; }
vec4 axesOf (vec4 r) { return ROTATE ? r.yxwz : r; }

struct Bucket
{
    float main;
    float top;
    float bottom;
    bool hasBottom;
};

Bucket bucketAt (int index, float count, float size)
{
    vec4 over = axesOf (rectOverscan);
    int clamped = clamp (index, 0, int (count) - 1);
    vec4 data = texelFetch (sourceTexture, int (fragmentRow) * int (resolution.x) + clamped);
    Bucket b;
    b.main = over.x + size * float (index) - fragmentOffset * over.z;
    b.top = over.y + data.y * over.w;
    b.bottom = over.y + data.z * over.w;
    b.hasBottom = data.w > 0.0;
    return b;
}

float distanceToSegment (vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float t = clamp (dot (p - a, ab) / max (dot (ab, ab), 1.0e-6), 0.0, 1.0);
    return length (p - a - ab * t);
}

float coverage (float distanceToEdge, float width)
{
    return clamp (0.5 - distanceToEdge / max (width, 1.0e-3), 0.0, 1.0);
}

void main()
{
    vec2 p = axes (fragmentPixel);
    vec4 inner = axesOf (rectInner);
    if (p.x < inner.x || p.x > inner.x + inner.z)
        discard;

    vec2 scale2 = resolutionScale();
    float s = max (1.0, min (scale2.x, scale2.y));
    float count = max (fragmentBuckets, 1.0);
    vec4 over = axesOf (rectOverscan);
    float size = over.z / count;
    bool rectangular = themeParam.z >= 0.5;
    bool dotted = themeParam.w >= 0.5;
    float e = shaderParam.z * 15.0 * min (scale2.x, scale2.y);

    float along = ROTATE ? fragmentUv.y : 1.0 - fragmentUv.x;
    int current = int ((along + fragmentOffset) * count);
    float lineDistance = 1.0e6;
    float lowest = 1.0e6, highest = -1.0e6;
    bool filled = false;
    for (int k = -3; k <= 3; ++k)
    {
        Bucket a = bucketAt (current + k, count, size);
        Bucket b = bucketAt (current + k + 1, count, size);
        if (rectangular)
        {
            lineDistance = min (lineDistance, distanceToSegment (p, vec2 (a.main, a.top), vec2 (a.main + size, a.top)));
            if (! dotted)
                lineDistance = min (lineDistance, distanceToSegment (p, vec2 (b.main, a.top), vec2 (b.main, b.top)));
            if (a.hasBottom)
                lineDistance = min (lineDistance, distanceToSegment (p, vec2 (a.main, a.bottom), vec2 (a.main + size, a.bottom)));
            if (p.x >= a.main && p.x < a.main + size)
            {
                lowest = a.hasBottom ? min (a.bottom, a.top) : lowest;
                highest = max (a.bottom, a.top);
                filled = a.hasBottom;
            }
        }
        else
        {
            lineDistance = min (lineDistance, distanceToSegment (p, vec2 (a.main, a.top), vec2 (b.main, b.top)));
            if (a.hasBottom && b.hasBottom)
                lineDistance = min (lineDistance, distanceToSegment (p, vec2 (a.main, a.bottom), vec2 (b.main, b.bottom)));
            if (p.x >= a.main && p.x < b.main)
            {
                float t = (p.x - a.main) / max (b.main - a.main, 1.0e-6);
                float top = mix (a.top, b.top, t), bottom = mix (a.bottom, b.bottom, t);
                lowest = min (top, bottom);
                highest = max (top, bottom);
                filled = a.hasBottom && b.hasBottom;
            }
        }
    }

    vec2 uv = fragmentUv;
    if (FLIP)
        uv = ROTATE ? vec2 (1.0 - uv.x, uv.y) : vec2 (uv.x, 1.0 - uv.y);
    uv = fract (uv + mousePos.zw);
    float level = clamp ((brightnessOf (texture2D (meterTexture, uv, 1.0).rgb) - 0.5) * 1.6 + 0.5, 0.0, 1.0);
    vec3 meterColour = mix (background.rgb, fragmentColour.rgb, 0.55 + 0.45 * level);
    float noise = noiseAt (fragmentPixel);

    vec4 colour = vec4 (background.rgb, 0.0);
    if (filled && highest > lowest)
    {
        float fillEdge = min (p.y - lowest, highest - p.y);
        float fillCover = clamp (fillEdge / (0.65 * s) + 0.5, 0.0, 1.0);
        float centreLight = 1.0 - abs ((p.y - lowest) / max (highest - lowest, 1.0e-6) * 2.0 - 1.0);
        float shade = clamp (0.45 + 0.20 * level + 0.10 * centreLight + 0.025 * (noise - 0.5), 0.0, 1.0);
        colour = vec4 (mix (background.rgb, fragmentColour.rgb, shade), shaderParam.y * (0.72 + 0.24 * centreLight) * fillCover);
    }

    // Halo, line and core, over the fill.
    float aa = 0.70 * s;
    float halo = coverage (lineDistance - max (2.00 * s, 1.25 * e), aa) * 0.28 * fragmentColour.a;
    colour = mix (colour, vec4 (mix (background.rgb, fragmentColour.rgb, 0.62), 1.0), halo);
    float line = coverage (lineDistance - max (1.25 * s, 0.58 * e), aa) * fragmentColour.a;
    colour = mix (colour, vec4 (mix (meterColour, fragmentColour.rgb, 0.68), 1.0), line);
    vec3 coreColour = clamp (fragmentColour.rgb * 1.12 + 0.015, 0.0, 1.0);
    float core = coverage (lineDistance - max (0.65 * s, 0.22 * e), aa) * fragmentColour.a;
    colour = mix (colour, vec4 (coreColour, 1.0), core);

    if (traceParam.x >= 0.5)
    {
        float radius = max (3.4 * s, 1.15 * e);
        float mainEnd = inner.x + inner.z - radius - 2.0 * s;
        Bucket last = bucketAt (int (count) - 1, count, size);
        float d = length (p - vec2 (mainEnd, last.top));
        float luma = dot (background.rgb, vec3 (0.2126, 0.7152, 0.0722));
        float glow = (1.0 - smoothstep (radius, 3.2 * radius, d)) * mix (0.80, 0.28, luma);
        colour = mix (colour, vec4 (mix (background.rgb, fragmentColour.rgb, 0.80), 1.0), glow);
        colour = mix (colour, vec4 (coreColour, 1.0), coverage (d - radius, aa));
    }

    if (dotted)
    {
        float pitch = max (1.0, 7.0 * max (scale2.x, scale2.y));
        float phase = mod (p.x - inner.x, pitch) - pitch * 0.5;
        float dotRadius = max (1.0, 1.25 * s);
        colour.a *= 1.0 - smoothstep (dotRadius, dotRadius + max (0.5, 0.55 * s), abs (phase));
    }

    if (bandBounds.z >= 0.5 && bandColor.a > 0.0)
    {
        float position = bandBounds.w >= 0.5 ? fragmentPixel.x : fragmentPixel.y;
        float feather = max (1.0, 1.5 * min (scale2.x, scale2.y));
        float inBand = smoothstep (bandBounds.x - feather, bandBounds.x, position) * (1.0 - smoothstep (bandBounds.y, bandBounds.y + feather, position));
        float stripePitch = max (10.0, 12.0 * max (scale2.x, scale2.y));
        float stripePhase = fract ((fragmentPixel.x + fragmentPixel.y * 0.35) / stripePitch);
        float stripe = smoothstep (0.10, 0.22, stripePhase) * (1.0 - smoothstep (0.42, 0.54, stripePhase));
        vec4 base = vec4 (mix (background.rgb, bandColor.rgb, 0.62), min (0.28, 0.08 + 0.95 * bandColor.a));
        vec4 stripes = vec4 (mix (background.rgb, bandColor.rgb, mix (0.28, 0.90, stripe)), min (0.34, 0.10 + 1.10 * bandColor.a));
        vec4 band = mix (base, stripes, stripe);
        colour = vec4 (mix (band.rgb, colour.rgb, colour.a), max (colour.a, band.a * inBand));
        colour.a = max (colour.a, band.a * inBand);
    }

    // Split edges: an inner edge inside the outer rectangle fades towards a darker background.
    vec4 outer = rectOuter.z > 0.0 && rectOuter.w > 0.0 ? rectOuter : rectInner;
    float fadeWidth = max (1.0, floor (4.0 * min (scale2.x, scale2.y)));
    vec3 darker = background.rgb * 0.65;
    if (rectInner.x > outer.x + 0.5)
        colour.rgb = mix (colour.rgb, darker, 0.65 * (1.0 - smoothstep (0.0, fadeWidth, fragmentPixel.x - rectInner.x)));
    if (rectInner.x + rectInner.z < outer.x + outer.z - 0.5)
        colour.rgb = mix (colour.rgb, darker, 0.65 * (1.0 - smoothstep (0.0, fadeWidth, rectInner.x + rectInner.z - fragmentPixel.x)));
    if (rectInner.y > outer.y + 0.5)
        colour.rgb = mix (colour.rgb, darker, 0.65 * (1.0 - smoothstep (0.0, fadeWidth, fragmentPixel.y - rectInner.y)));
    if (rectInner.y + rectInner.w < outer.y + outer.w - 0.5)
        colour.rgb = mix (colour.rgb, darker, 0.65 * (1.0 - smoothstep (0.0, fadeWidth, rectInner.y + rectInner.w - fragmentPixel.y)));

    gl_FragColor = colour;
}
