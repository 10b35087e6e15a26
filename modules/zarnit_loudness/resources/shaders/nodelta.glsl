// The background when the feedback field is off: the panel texture, mostly background.
void main()
{
    vec2 p = fragmentPixel;
    if (insideInnerViewport (p))
        gl_FragColor = mix (panelColourAt (p, 1.0), background, 0.9);
    else
        gl_FragColor = vec4 (background.rgb, 0.0);
}
