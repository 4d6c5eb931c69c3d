#pragma once
// What a header needs to declare a component's or record's field list without the JSON library:
//
//   static void Describe(eng::FieldList<GameControl>& f);   // in the header
//
// The body, which adds the fields, goes in the .cpp file and includes platform/content/Fields.h.
// Headers that name JSON in a signature use the `Json` alias below (nlohmann/json_fwd.hpp). The types
// that fields are made of (maths, curves, gradients, layer masks, references, components) come with it.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <utility>

#include "platform/core/EnumNames.h"
#include "platform/math/Curve.h"
#include "platform/math/Gradient.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Object.h"

namespace eng {

using Json = nlohmann::json;
class Template;
class ReadContext;

template <class C>
class FieldList;
template <class T>
struct FieldReader;

// A reference to another stored template, loaded (and cached) with the template that names it.
using TemplateRef = std::shared_ptr<const Template>;

// Stored data assets (colour themes, later materials) by content path: shared, read-only, loaded
// and cached with the template that names them.
template <class T>
using Asset = std::shared_ptr<const T>;


}  // namespace eng
