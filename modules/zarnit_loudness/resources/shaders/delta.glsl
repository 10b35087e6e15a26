// One feedback step: the previous picture (source), displaced by the variant's field and faded
// towards the panel background. deltaVariant comes before this text: 0 none, 1 swirl, 2 pull,
// 3 spiral, 4 wave, 5 polar.
uniform sampler2D sourceTexture;

vec2 rotatedBy (vec2 offset, float radiusChange, float angleChange)
{
    float radius = length (offset) + radiusChange;
    float angle = atan (offset.y, offset.x) + angleChange;
    return vec2 (cos (angle), sin (angle)) * radius;
}

vec2 pullTowardsCentre (vec2 p, float z, float dx, float dy)
{
    vec2 c = max (abs (center), vec2 (1.0));
    return vec2 ((center.x - p.x) / c.x * z + (dx - 1.0), (center.y - p.y) / c.y * z + (dy - 1.0));
}

vec2 displacementAt (vec2 p)
{
    vec2 n = (p / resolution.xy * 2.0 - 1.0) * 3.1415;
    float dx = deltaFieldParam.x, dy = deltaFieldParam.y, z = deltaFieldParam.z;
    vec2 fromCentre = p - center;
    if (deltaVariant == 1)
        return vec2 (sin (n.y * dx) * z, sin (n.x * dy) * z);
    if (deltaVariant == 2)
        return pullTowardsCentre (p, z, dx, dy);
    if (deltaVariant == 3)
        return fromCentre - rotatedBy (fromCentre, sin (n.y * dx) * z - cos (n.x * dy) * z, dy / resolution.x * z);
    if (deltaVariant == 4)
        return pullTowardsCentre (p, z, dx, dy) + vec2 (cos (n.y * dx + n.x * dy) * z, sin (n.y * dx + n.x * dy) * z);
    if (deltaVariant == 5)
        return fromCentre - rotatedBy (fromCentre, length (fromCentre) / resolution.x * dx * z, dy / resolution.x * z);
    return vec2 (0.0);
}

void main()
{
    vec2 p = fragmentPixel;
    vec2 displaced = p + displacementAt (p) * deltaFieldParam.w * resolutionScale();
    bool inner = insideInnerViewport (p);
    vec4 panelBackground = mix (panelColourAt (displaced, 1.0), background, inner ? 0.85 : 0.95);

    vec2 centreOfPixel = floor (displaced) + 0.5;
    vec4 picture = insideBox (centreOfPixel, viewportBox())
                       ? texture2D (sourceTexture, centreOfPixel / resolution.xy)
                       : panelBackground;
    float noise = noiseAt (p);
    picture = mix (picture, panelBackground, clamp (shaderParam.x + (noise - 0.5) * 0.045, 0.0, 1.0));

    vec4 result = mix (panelBackground, picture, inner ? deltaFieldWeight : 0.0);
    if (inner)
        result.rgb = clamp (result.rgb * vignette (p / resolution.xy, 0.08) + (noise - 0.5) * 0.025, 0.0, 1.0);
    gl_FragColor = vec4 (result.rgb, picture.a);
}
