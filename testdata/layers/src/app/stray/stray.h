// A folder the model's folder order does not place.
