/*
 * Registers each shape class with the control registry, one call per class in a fixed order, so
 * documents naming these classes can be loaded.
 */
#include "VektShapes.h"

#include "VektBox.h"
#include "VektConnector.h"
#include "VektControl.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektPictureControl.h"
#include "VektRegistry.h"
#include "VektRegularPolygon.h"
#include "VektText.h"

void RegisterVektShapeClasses() {
  for (const TVektControlClass* c : {&TVektBox::Class, &TVektEllipse::Class, &TVektArc::Class, &TVektPicture::Class,
                                     &TVektText::Class, &TVektCurve::Class, &TVektConnector::Class,
                                     &TVektRegularPolygon::Class})
    RegisterVektControl(c);
}
