// Threshold geometry, shaded by the meter texture inside the viewport.
void main()
{
    vec2 p = fragmentPixel;
    if (! insideInnerViewport (p))
    {
        gl_FragColor = vec4 (background.rgb, 0.0);
        return;
    }
    float m = brightnessOf (texture2D (meterTexture, p / resolution.xy, 1.0).rgb);
    gl_FragColor = vec4 (mix (background.rgb, fragmentColour.rgb, m), fragmentColour.a);
}
