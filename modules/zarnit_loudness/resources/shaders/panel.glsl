// Frames the viewport with the panel texture.
void main()
{
    vec2 p = fragmentPixel;
    vec4 box = viewportBox();
    vec4 colour = vec4 (background.rgb, 0.0);
    if (hud.z <= 0.0 || hud.w <= 0.0)
    {
        colour = panelColourAt (p, 0.5);
        colour.a = panelParam.x;
    }
    else if (! (box.x <= 0.0 && box.y <= 0.0 && box.z >= resolution.x && box.w >= resolution.y))
    {
        float edge = 2.0 * min (resolutionScale().x, resolutionScale().y);
        // Distance into the viewport from its nearest border, negative outside.
        float inside = min (min (p.x - box.x, box.z - p.x), min (p.y - box.y, box.w - p.y));
        if (inside >= 0.0 && inside < edge)
            colour = mix (vec4 (background.rgb, 1.0), vec4 (background.rgb, 0.0), inside / edge);
        float e = clamp ((inside + edge) / edge, 0.0, 1.0);
        colour = mix (panelColourAt (p, 1.0), colour, clamp (e + 0.25, 0.0, 1.0));
        colour.a = min (colour.a, panelParam.x);
    }
    gl_FragColor = colour;
}
