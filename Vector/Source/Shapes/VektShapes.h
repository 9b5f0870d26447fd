#pragma once
// Registration of the engine's shape classes, so that documents naming
// them load. Call once at engine start, after RegisterVektBaseClasses.

// Registers, in this order: TVektBox, TVektEllipse, TVektArc, TVektPicture,
// TVektText, TVektCurve, the connector, TVektRegularPolygon.
void RegisterVektShapeClasses();
